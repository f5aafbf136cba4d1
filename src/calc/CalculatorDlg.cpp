#include "calc/CalculatorDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/CodePage.h"

namespace {

// The counting loops of "n!" and "x^y" count with a 32-bit signed integer: an argument of
// 2^31 or more is out of the count's reach and is handled without counting to it.
constexpr double kCountLimit = 2147483648.0;

// D = 1, then D = D * c for c = 1, 2, ... while c <= a. Once the product is infinite it
// stays infinite (every further factor is positive and finite), so the loop stops there;
// by c = 171 that has happened, whatever the size of a.
double Factorial(double a) {
  double d = 1;
  if (a >= 1) {
    for (int64_t c = 1; static_cast<double>(c) <= a; ++c) {
      d *= static_cast<double>(c);
      if (std::isinf(d)) break;
    }
  }
  return d;
}

// D = 1, then D = D * a once for each i = 1, 2, ... up to the first i >= b, i.e. ceil(b)
// times. The loop stops as soon as the magnitude can no longer change (infinite, zero,
// not-a-number, or |a| = 1); the remaining steps would only flip the sign when a is
// negative, which is applied directly, so the result is bit for bit the full product.
double Power(double a, double b) {
  if (!(b > 0)) return 1;
  if (b >= kCountLimit) {
    // Beyond the count's reach: the product a^ceil(b) rounded once. It agrees with the
    // step-by-step product wherever that saturates (to 0, infinity or +-1) and is the
    // better value where it does not (|a| within about 3e-7 of 1).
    return std::pow(a, std::ceil(b));
  }
  const int64_t steps = static_cast<int64_t>(std::ceil(b));
  const bool flips = std::signbit(a);
  if (std::fabs(a) == 1) return flips && (steps & 1) != 0 ? -1.0 : 1.0;
  // The products depend on each other, so the multiplications run one after the other;
  // checking for saturation once per block keeps the check off that chain. Steps taken
  // after saturation inside a block only flip the sign, as the correction below would.
  constexpr int64_t kBlock = 16;
  double d = 1;
  int64_t done = 0;
  while (done < steps) {
    const int64_t block = std::min(kBlock, steps - done);
    for (int64_t i = 0; i < block; ++i) d *= a;
    done += block;
    if (std::isnan(d)) break;
    if (std::isinf(d) || d == 0) {
      if (flips && ((steps - done) & 1) != 0) d = -d;
      break;
    }
  }
  return d;
}

// BackSpace in whole-number entry: the whole part as a 32-bit signed integer (the low 32
// bits of its 64-bit value) divided by 10, rounding toward zero. Values without a 64-bit
// whole part (infinite, not-a-number, 2^63 or more) convert, as the processor does, to
// the integer whose low 32 bits are 0.
double DropLastDigit(double d) {
  int64_t whole = 0;
  if (std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0) {
    whole = static_cast<int64_t>(d);
  }
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
  return static_cast<double>(low / 10);
}

}  // namespace

CCalculatorDlg::CCalculatorDlg() {
  // Tab order: the left column of the layout first, then the right one.
  m_keys = {
      {IDC_CALC_1, "1", 10, 99},        {IDC_CALC_1 + 1, "2", 37, 99},
      {IDC_CALC_1 + 2, "3", 64, 99},    {IDC_CALC_1 + 3, "4", 10, 76},
      {IDC_CALC_1 + 4, "5", 37, 76},    {IDC_CALC_1 + 5, "6", 64, 76},
      {IDC_CALC_1 + 6, "7", 10, 53},    {IDC_CALC_1 + 7, "8", 37, 53},
      {IDC_CALC_1 + 8, "9", 64, 53},    {IDC_CALC_0, "0", 10, 122},
      {IDC_CALC_SIGN, "+/-", 37, 122},  {IDC_CALC_BACKSPACE, "BackSpace", 66, 29, 49, 20},
      {IDC_CALC_DIVIDE, "/", 91, 53},   {IDC_CALC_MULTIPLY, "*", 91, 76},
      {IDC_CALC_ADD, "+", 91, 122},     {IDC_CALC_SUBTRACT, "-", 91, 99},
      {IDC_CALC_C, "C", 145, 29},       {IDC_CALC_SQRT, "Sqrt", 118, 53},
      {IDC_CALC_RECIPROCAL, "1/X", 118, 99}, {IDC_CALC_EQUALS, "=", 118, 122},
      {IDC_CALC_POINT, ".", 64, 122},   {IDC_CALC_FACTORIAL, "n!", 145, 76},
      {IDC_CALC_PI, "pi", 145, 99},     {IDC_CALC_GM, "GM", 173, 29},
      {IDC_CALC_POWER, "x^y", 173, 99}, {IDC_CALC_CUBE, "x^3", 173, 76},
      {IDC_CALC_SQUARE, "x^2", 173, 53}, {IDC_CALC_MOD, "Mod", 145, 53},
      {IDC_CALC_LOG, "Log", 118, 76},   {IDC_CALC_CE, "CE", 118, 29},
  };
}

platform::DialogTemplate CCalculatorDlg::GetTemplate() {
  platform::DialogTemplate tmpl;
  tmpl.id = IDD;
  tmpl.caption = platform::CodePageToUtf8("计算器");
  tmpl.width = 203;
  tmpl.height = 151;
  tmpl.fontName = platform::CodePageToUtf8("宋体");
  tmpl.fontSize = 9;
  tmpl.hasCaption = true;
  tmpl.systemMenu = true;
  tmpl.ownTaskbarEntry = true;
  return tmpl;
}

std::vector<uint32_t> CCalculatorDlg::TypedKeysOf(int nID) {
  // Digits and the operators as typed on the main keys or the numeric keypad (the platform
  // gives both as the same characters); Enter and Escape keep their meaning.
  if (nID >= IDC_CALC_1 && nID < IDC_CALC_0) return {static_cast<uint32_t>('1' + nID - IDC_CALC_1)};
  switch (nID) {
    case IDC_CALC_0: return {'0'};
    case IDC_CALC_POINT: return {'.'};
    case IDC_CALC_ADD: return {'+'};
    case IDC_CALC_SUBTRACT: return {'-'};
    case IDC_CALC_MULTIPLY: return {'*'};
    case IDC_CALC_DIVIDE: return {'/'};
    case IDC_CALC_EQUALS: return {'='};
    case IDC_CALC_BACKSPACE: return {8};
    default: return {};
  }
}

std::vector<platform::ControlTemplate> CCalculatorDlg::GetControls() const {
  // The display heads the left column of the tab order.
  std::vector<platform::ControlTemplate> controls;
  controls.reserve(m_keys.size() + 1);
  controls.push_back(CCalcDisplay::Template());
  for (const CCalcButton& key : m_keys) {
    controls.push_back(key.Template());
    controls.back().typedKeys = TypedKeysOf(key.GetId());
  }
  return controls;
}

int CCalculatorDlg::DoModal(platform::Platform& platform, platform::Window* parent) {
  const int result = platform.RunNativeDialog(GetTemplate(), GetControls(), parent, *this);
  m_wndDisplay.Attach(nullptr);
  return result;
}

void CCalculatorDlg::OnInitDialog(platform::NativeDialog& dialog) {
  m_wndDisplay.Attach(&dialog);
  UpdateDisplay();
}

void CCalculatorDlg::OnCommand(platform::NativeDialog& dialog, int id) {
  m_wndDisplay.Attach(&dialog);
  if (id >= IDC_CALC_1 && id <= IDC_CALC_0) {
    OnDigit(id);
  } else if (id >= IDC_CALC_SIGN && id <= IDC_CALC_GM) {
    OnKey(id);
  } else if (id == platform::IDOK || id == platform::IDCANCEL) {
    dialog.EndDialog(id);
  }
}

void CCalculatorDlg::OnDrawItem(platform::DrawContext& dc, const platform::DrawItem& item) {
  for (const CCalcButton& key : m_keys) {
    if (key.GetId() == item.controlId) {
      key.DrawItem(dc, item);
      return;
    }
  }
}

void CCalculatorDlg::Store() {
  if (m_nEntry == 1) {
    m_dFirst = m_dDisplay;
  } else {
    m_dSecond = m_dDisplay;
  }
}

void CCalculatorDlg::UpdateDisplay() { m_wndDisplay.Show(m_dDisplay); }

void CCalculatorDlg::OnDigit(int nID) {
  if (nID < IDC_CALC_1 || nID > IDC_CALC_0) return;
  const int digit = nID == IDC_CALC_0 ? 0 : nID - IDC_CALC_1 + 1;
  // The scale grows on every digit, also in whole-number entry; past ten digits it wraps
  // like the 32-bit integer it is.
  m_nScale = static_cast<int>(static_cast<uint32_t>(m_nScale) * 10u);
  if (m_nPointMode == POINT_FRACTION) {
    m_dDisplay = m_dDisplay + static_cast<double>(digit) / m_nScale;
  } else {
    m_dDisplay = m_dDisplay * 10 + digit;
  }
  Store();
  UpdateDisplay();
}

void CCalculatorDlg::SetOperation(int op) {
  m_nOp = op;
  m_dDisplay = 0;
  UpdateDisplay();
  m_nEntry = 2;
  m_nPointMode = POINT_WHOLE;
}

void CCalculatorDlg::OnKey(int nID) {
  switch (nID) {
    case IDC_CALC_SIGN:
      m_dDisplay = -m_dDisplay;
      Store();
      break;
    case IDC_CALC_BACKSPACE:
      if (m_nPointMode != POINT_FRACTION) m_dDisplay = DropLastDigit(m_dDisplay);
      Store();
      break;
    case IDC_CALC_DIVIDE: SetOperation(OP_DIVIDE); return;
    case IDC_CALC_MULTIPLY: SetOperation(OP_MULTIPLY); return;
    case IDC_CALC_ADD: SetOperation(OP_ADD); return;
    case IDC_CALC_SUBTRACT: SetOperation(OP_SUBTRACT); return;
    case IDC_CALC_POWER: SetOperation(OP_POWER); return;
    case IDC_CALC_MOD: SetOperation(OP_MOD); return;
    case IDC_CALC_C:
    case IDC_CALC_CE:
      // The pending operation and the entry mode survive the clear keys.
      m_dDisplay = 0;
      m_dSecond = 0;
      m_dFirst = 0;
      m_nEntry = 1;
      break;
    // The one-operand functions read and write the first operand, whichever is being typed.
    case IDC_CALC_SQRT:
      m_dDisplay = std::sqrt(m_dFirst);
      m_dFirst = m_dDisplay;
      break;
    case IDC_CALC_RECIPROCAL:
      m_dDisplay = 1 / m_dFirst;
      m_dFirst = m_dDisplay;
      break;
    case IDC_CALC_SQUARE:
      m_dDisplay = m_dFirst * m_dFirst;
      m_dFirst = m_dDisplay;
      break;
    case IDC_CALC_CUBE:
      m_dDisplay = m_dFirst * (m_dFirst * m_dFirst);
      m_dFirst = m_dDisplay;
      break;
    case IDC_CALC_LOG:
      m_dDisplay = std::log10(m_dFirst);
      m_dFirst = m_dDisplay;
      break;
    case IDC_CALC_FACTORIAL:
      m_dDisplay = Factorial(m_dFirst);  // the operand itself is kept
      break;
    case IDC_CALC_POINT:
      m_nPointMode = POINT_FRACTION;
      m_nScale = 1;
      break;
    case IDC_CALC_EQUALS:
      Evaluate();
      return;
    case IDC_CALC_PI:
      m_dDisplay = 3.1415926;
      Store();
      break;
    case IDC_CALC_GM:
      m_dDisplay = 0.618;
      Store();
      break;
    default:
      return;  // an id without a key
  }
  UpdateDisplay();
}

void CCalculatorDlg::Evaluate() {
  const double a = m_dFirst;
  const double b = m_dSecond;
  bool computed = true;
  switch (m_nOp) {
    case OP_DIVIDE: m_dDisplay = a / b; break;
    case OP_MULTIPLY: m_dDisplay = b * a; break;
    case OP_ADD: m_dDisplay = b + a; break;
    case OP_SUBTRACT: m_dDisplay = a - b; break;
    case OP_POWER: m_dDisplay = Power(a, b); break;
    case OP_MOD: m_dDisplay = std::fmod(a, b); break;
    default: computed = false; break;
  }
  if (computed) {
    m_nEntry = 1;
    UpdateDisplay();
  }
  // Entry mode and scale stay: digits typed next continue the shown result.
  m_dFirst = m_dDisplay;
  m_nOp = OP_NONE;
}
