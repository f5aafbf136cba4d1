function goBack() { history.back(); }
function goMain() { location.href = 'main.html'; }
