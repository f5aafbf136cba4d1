// Run in the host's world: answers once the page has been drawn with what it was given
// before (after the next frame), or after a while when it is not drawn at all (a window
// that is not shown).

return new Promise(function (done) {
  var late = setTimeout(done, 150);
  requestAnimationFrame(function () {
    setTimeout(function () { clearTimeout(late); done(); }, 0);
  });
});
