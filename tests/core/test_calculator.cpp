/*
 * Tests the calculator dialog at three levels: its engine fields and methods, its keys pressed by
 * caption, and a whole modal run on the fake platform. RecordingDialog and RecordingDc stand in
 * for the platform and keep what the calculator sends them as plain strings, so that tables of
 * expected texts can be compared. Press and RunModal feed commands in order and state builds up
 * from key to key, so the tables use a new CCalculatorDlg for each row. Power and factorial are
 * compared with simple reference loops down to the last bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calc/CalculatorDlg.h"
#include "platform/fake/FakePlatform.h"

using platform::ControlTemplate;
using platform::Rect;
using platform::SysColor;

namespace {

// A dialog as the platform would run it: records what the calculator pushes.
class RecordingDialog : public platform::NativeDialog {
 public:
  // Keeps the latest text of each control and also the full history, since a test for "nothing
  // happened" has to see a push that repeats the same text.
  void SetControlText(int id, const std::string& text) override {
    texts[id] = text;
    pushes.push_back(text);
  }
  // A control that was never set reads as an empty string, because the map lookup creates the
  // entry.
  std::string GetControlText(int id) override { return texts[id]; }
  // An empty rectangle is enough here: the drawing tests pass their rectangles in the DrawItem.
  Rect GetControlRect(int) override { return {}; }
  // Only notes the end. Commands sent afterwards still reach the calculator, so a test has to look
  // at the flag itself.
  void EndDialog(int code) override {
    ended = true;
    result = code;
  }

  std::map<int, std::string> texts;
  std::vector<std::string> pushes;
  bool ended = false;
  int result = 0;
};

// Presses the keys named by their captions, separated by spaces ("1 2 . 5").
void Press(CCalculatorDlg& dlg, platform::NativeDialog& dialog, const std::string& keys) {
  std::istringstream in(keys);
  std::string caption;
  // Extraction splits at white space, so captions of several characters such as "BackSpace" or
  // "x^y" stay whole.
  while (in >> caption) {
    // 0 marks a caption without a key, so no key may use 0 as its id.
    int id = 0;
    for (const CCalcButton& key : dlg.GetKeys()) {
      if (key.GetCaption() == caption) id = key.GetId();
    }
    // A fatal assertion leaves only this function: the rest of the keys are dropped and the
    // calling test goes on to its own checks.
    ASSERT_NE(id, 0) << "no key " << caption;
    dlg.OnCommand(dialog, id);
  }
}

// Display texts of infinite and not-a-number values are printf's; the sign of a NaN is
// whatever the arithmetic produced.
void ExpectDisplay(const std::string& shown, const std::string& expected, const std::string& keys) {
  if (expected == "nan") {
    EXPECT_TRUE(shown == "nan" || shown == "-nan") << keys << " shows " << shown;
  } else {
    EXPECT_EQ(shown, expected) << keys;
  }
}

// One row: the captions to press, separated by spaces, and the display text expected after the
// last of them.
struct KeyCase {
  const char* keys;
  const char* display;
};

// Some rows follow from kept state. In "1 . 5 C 3" the clear key leaves fraction entry on with
// scale 10, so the 3 is added as 3 / 100. An exponent of 0 or below multiplies nothing and gives
// 1. The sixteen typed digits are shown with fifteen significant ones, hence the exponent form.
// With huge exponents the parity still decides the sign: -0.5 to an odd power shrinks to "-0", to
// an even one "0".
const KeyCase kKeyCases[] = {
    {"1 2 . 5", "12.5"},
    {"1 2 . 5 7", "12.57"},
    {"9 + 4 Sqrt =", "7"},  // the root of 9 replaces the first operand: 3 + 4
    {"2 x^y 2 . 5 =", "8"},  // the exponent counts up to 3
    {"2 x^y 0 . 5 =", "2"},
    {"2 x^y 0 =", "1"},
    {"2 x^y 3 +/- =", "1"},
    {"5 n!", "120"},
    {"0 . 5 n!", "1"},
    {"5 . 9 n!", "120"},
    {"7 / 0 =", "inf"},
    {"1 / 3 =", "0.333333333333333"},
    {"1 . 5 C 3", "0.03"},  // fraction entry survives the clear key
    {"1 . 5 CE 3", "0.03"},
    {"1 2 3 4 BackSpace", "123"},
    {"5 7 +/- BackSpace", "-5"},
    {"1 . 5 BackSpace", "1.5"},  // no effect in fraction entry
    {"2 + 3 = 7", "57"},         // digits continue the shown result
    {"8 - 3 =", "5"},
    {"3 - 8 =", "-5"},
    {"6 * 7 =", "42"},
    {"7 Mod 3 =", "1"},
    {"7 +/- Mod 3 =", "-1"},  // the remainder has the sign of the first operand
    {"9 Sqrt", "3"},
    {"3 x^2", "9"},
    {"2 x^3", "8"},
    {"4 1/X", "0.25"},
    {"1 0 0 0 Log", "3"},
    {"pi", "3.1415926"},
    {"GM", "0.618"},
    {"4 2 =", "42"},  // no pending operation: "=" keeps the display
    {"1 2 +", "0"},
    {"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6", "1.23456789012346e+15"},
    // Failures show what IEEE arithmetic gives.
    {"0 Log", "-inf"},
    {"5 +/- Log", "nan"},
    {"5 +/- Sqrt", "nan"},
    {"5 Mod 0 =", "nan"},
    {"0 1/X", "inf"},
    // Arguments beyond a 32-bit count still finish.
    {"2 1 4 7 4 8 3 6 4 8 n!", "inf"},
    {"1 x^y 3 0 0 0 0 0 0 0 0 0 =", "1"},
    {"0 . 5 x^y 3 0 0 0 0 0 0 0 0 0 =", "0"},
    {"1 +/- x^y 3 0 0 0 0 0 0 0 0 1 =", "-1"},
    {"2 x^y 3 0 0 0 0 0 0 0 0 0 =", "inf"},
    // Just below the count's limit the product is taken step by step (and stops early).
    {"2 x^y 2 1 4 7 4 8 3 6 4 7 =", "inf"},
    {"1 +/- x^y 2 1 4 7 4 8 3 6 4 7 =", "-1"},
    {"0 . 5 +/- x^y 2 0 0 0 0 0 0 0 0 1 =", "-0"},
    {"0 . 5 +/- x^y 2 0 0 0 0 0 0 0 0 0 =", "0"},
};

TEST(Calculator, StartsCleared) {
  CCalculatorDlg dlg;
  EXPECT_EQ(dlg.m_dFirst, 0);
  EXPECT_EQ(dlg.m_dSecond, 0);
  EXPECT_EQ(dlg.m_dDisplay, 0);
  // Entry 1 means that digits go to the first operand and 2 to the second. Point mode 2 is
  // whole-number entry and 1 is fraction entry.
  EXPECT_EQ(dlg.m_nEntry, 1);
  EXPECT_EQ(dlg.m_nOp, 0);
  EXPECT_EQ(dlg.m_nPointMode, 2);
  EXPECT_EQ(dlg.m_nScale, 1);
  EXPECT_EQ(dlg.GetDisplayText(), "0");
}

TEST(Calculator, KeySequencesShowTheirResult) {
  for (const KeyCase& c : kKeyCases) {
    CCalculatorDlg dlg;
    RecordingDialog dialog;
    Press(dlg, dialog, c.keys);
    ExpectDisplay(dlg.GetDisplayText(), c.display, c.keys);
    // What the engine holds is what reached the display control.
    EXPECT_EQ(dialog.texts[IDC_CALC_DISPLAY], dlg.GetDisplayText()) << c.keys;
  }
}

TEST(Calculator, OperandsAfterKeys) {
  struct OperandCase {
    const char* keys;
    double first, second;
    int entry, op, pointMode, scale;
  };
  // The scale grows tenfold with each typed digit, in whole-number entry too: "4 2" leaves 100.
  // The point sets it back to 1, while an operation key returns to whole-number mode and keeps the
  // scale, as "2 . 5 x^y" shows with 10. "=" clears the operation but leaves the second operand in
  // place.
  const OperandCase cases[] = {
      {"5 n!", 5, 0, 1, 0, 2, 10},           // n! leaves the operand alone
      {"9 + 4 Sqrt", 3, 4, 2, 3, 2, 100},    // Sqrt replaces the first operand mid-entry
      {"9 + 4 =", 13, 4, 1, 0, 2, 100},
      {"4 2 =", 42, 0, 1, 0, 2, 100},
      {"1 . 5 C", 0, 0, 1, 0, 1, 10},        // clear keeps mode and scale
      {"3 * 2 C", 0, 0, 1, 2, 2, 100},       // ... and the pending operation
      {"3 * 2 +/-", 3, -2, 2, 2, 2, 100},
      {"3 * pi", 3, 3.1415926, 2, 2, 2, 10},
      {"GM", 0.618, 0, 1, 0, 2, 1},
      {"2 . 5 x^y", 2.5, 0, 2, 5, 2, 10},
      {"2 .", 2, 0, 1, 0, 1, 1},
  };
  for (const OperandCase& c : cases) {
    CCalculatorDlg dlg;
    RecordingDialog dialog;
    Press(dlg, dialog, c.keys);
    EXPECT_EQ(dlg.m_dFirst, c.first) << c.keys;
    EXPECT_EQ(dlg.m_dSecond, c.second) << c.keys;
    EXPECT_EQ(dlg.m_nEntry, c.entry) << c.keys;
    EXPECT_EQ(dlg.m_nOp, c.op) << c.keys;
    EXPECT_EQ(dlg.m_nPointMode, c.pointMode) << c.keys;
    EXPECT_EQ(dlg.m_nScale, c.scale) << c.keys;
  }
}

TEST(Calculator, BackSpaceTakesTheLow32BitsOfTheWholePart) {
  struct Case {
    double display, shown;
  };
  // The whole part is cut to 32 bits, read as signed and divided by 10 towards zero, so -57.2
  // becomes -57 and then -5. 2^31 + 50 wraps to -2147483598, which gives -214748359. 1e300 is a
  // multiple of 2^32, so its low bits are 0; infinity and NaN are expected to give 0 as well.
  const Case cases[] = {
      {1234.9, 123},         {-57.2, -5},
      {4294967296.0 + 1234, 123},       // 2^32 + 1234: the low 32 bits are 1234
      {2147483648.0 + 50, -214748359},  // 2^31 + 50 as a signed 32-bit value, / 10
      {1e300, 0},            {INFINITY, 0}, {NAN, 0},
  };
  for (const Case& c : cases) {
    CCalculatorDlg dlg;
    // The display value is the input of this key, so setting the field reaches values that cannot
    // be typed, such as NaN.
    dlg.m_dDisplay = c.display;
    dlg.OnKey(IDC_CALC_BACKSPACE);
    EXPECT_EQ(dlg.m_dDisplay, c.shown) << c.display;
    // A new calculator is entering the first operand, so the shortened value has to arrive there
    // as well as on the display.
    EXPECT_EQ(dlg.m_dFirst, c.shown) << c.display;
  }
}

TEST(Calculator, IdsWithoutKeysDoNothing) {
  // The ids are gaps inside the key range, its neighbours 999 and 1043, and a small command id
  // that must not end the dialog.
  for (int id : {1026, 1027, 1031, 1035, 1040, 999, 1043, 3}) {
    CCalculatorDlg dlg;
    RecordingDialog dialog;
    Press(dlg, dialog, "1 + 2");
    // Taken in the middle of an addition, so that a stray id that clears, evaluates or switches
    // operands would show in the fields below.
    const size_t pushes = dialog.pushes.size();
    dlg.OnCommand(dialog, id);
    EXPECT_EQ(dialog.pushes.size(), pushes) << id;
    EXPECT_FALSE(dialog.ended) << id;
    EXPECT_EQ(dlg.m_dFirst, 1) << id;
    EXPECT_EQ(dlg.m_dSecond, 2) << id;
    EXPECT_EQ(dlg.m_nOp, 3) << id;
  }
}

// The calculator's power as a plain step-by-step product, for comparing bit for bit.
double StepPower(double a, double b) {
  double d = 1;
  if (b > 0) {
    for (int i = 1;; ++i) {
      d *= a;
      // Testing after the multiplication rounds a fractional exponent up: for 2.5 the loop
      // multiplies at i = 1, 2 and 3, and for 0.25 once. The calculator must count its factors the
      // same way.
      if (i >= b) break;
    }
  }
  return d;
}
// A fraction is cut off: for 5.9 the counter stops after 5 and the product is 120. Anything below
// 1, negative values included, gives the empty product 1.
double StepFactorial(double a) {
  double d = 1;
  if (a >= 1) {
    for (int c = 1; c <= a; ++c) d *= c;
  }
  return d;
}
// Unlike ==, this tells 0 from -0 and accepts a NaN that has the same bits as the expected one.
bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(Calculator, PowerIsTheStepByStepProductBitForBit) {
  const double bases[] = {-3, -1.5, -1, -0.5, -0.0, 0, 0.5, 0.999, 1, 1.001, 1.5, 3, 1e10,
                          -1e-10, INFINITY, -INFINITY};
  // 1075 and 1076 lie where halving runs out: 0.5 to the 1074th is the smallest double, and one
  // more factor rounds to zero. For -0.5 the results are then -0 and 0, so a shortcut that stops
  // at zero must still get the sign right.
  const double exponents[] = {0.25, 1, 2, 2.5, 7, 15, 16, 16.5, 17, 100, 1023, 1075, 1076, 2000,
                              5001};
  for (double a : bases) {
    for (double b : exponents) {
      CCalculatorDlg dlg;
      // Filling the fields directly gives exact operands, free of the rounding that typing digits
      // would add, and allows infinities.
      dlg.m_dFirst = a;
      dlg.m_dSecond = b;
      dlg.m_nOp = CCalculatorDlg::OP_POWER;
      dlg.Evaluate();
      EXPECT_TRUE(SameBits(dlg.m_dDisplay, StepPower(a, b)))
          << a << " ^ " << b << ": " << dlg.m_dDisplay << " vs " << StepPower(a, b);
      // The result also becomes the first operand, so that the next operation can go on from it.
      EXPECT_TRUE(SameBits(dlg.m_dFirst, dlg.m_dDisplay));
    }
  }
}

TEST(Calculator, FactorialIsTheStepByStepProductBitForBit) {
  // 170 is the last whole number whose factorial fits a double, and 171 overflows to infinity.
  // 170.5 has to stop at 170 factors and stay finite.
  for (double a : {-3.0, 0.0, 0.5, 1.0, 2.0, 5.0, 5.9, 20.0, 21.0, 170.0, 170.5, 171.0, 200.0,
                   1000.0}) {
    CCalculatorDlg dlg;
    dlg.m_dFirst = a;
    dlg.OnKey(IDC_CALC_FACTORIAL);
    EXPECT_TRUE(SameBits(dlg.m_dDisplay, StepFactorial(a))) << a;
    // The factorial changes the display only; the operand keeps its value.
    EXPECT_EQ(dlg.m_dFirst, a);
  }
}

TEST(Calculator, DisplayFormat) {
  struct Case {
    double value;
    const char* text;
  };
  // Fifteen significant digits are shown. 123456789012345 just fits and is written out, while 1e15
  // would need sixteen and switches to the exponent form.
  const Case cases[] = {{0, "0"}, {120, "120"}, {1.0 / 3, "0.333333333333333"}, {-2.5, "-2.5"},
                        {1e15, "1e+15"}, {123456789012345, "123456789012345"},
                        {1e-5, "1e-05"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}};
  for (const Case& c : cases) EXPECT_EQ(CCalcDisplay::FormatValue(c.value), c.text) << c.value;
}

// ---------------------------------------------------------------------------------------
// Key drawing

class RecordingDc : public platform::DrawContext {
 public:
  // Each drawing call becomes one line of text with its rectangle and colour names, so one vector
  // comparison checks the order of the calls and their arguments.
  void FillRect(const Rect& rect, SysColor color) override {
    calls.push_back("fill " + Str(rect) + " " + Color(color));
  }
  void Draw3dRect(const Rect& rect, SysColor topLeft, SysColor bottomRight) override {
    calls.push_back("frame " + Str(rect) + " " + Color(topLeft) + " " + Color(bottomRight));
  }
  platform::Size GetTextExtent(const std::string& text) override {
    // A fixed 7 by 13 for each character makes the caption positions computable by hand, whatever
    // fonts the machine has.
    return {static_cast<int>(text.size()) * 7, 13};
  }
  void DrawText(int x, int y, const std::string& text, bool grayed) override {
    calls.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + text +
                    (grayed ? " grey" : ""));
  }

  static std::string Str(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
  }
  static std::string Color(SysColor c) {
    switch (c) {
      case SysColor::ButtonFace: return "face";
      case SysColor::ButtonHighlight: return "light";
      case SysColor::ButtonShadow: return "shadow";
      case SysColor::ButtonText: return "text";
      case SysColor::GrayText: return "gray";
    }
    // Reached only by a value outside the enumeration; the "?" then shows up in the failed
    // comparison.
    return "?";
  }
  std::vector<std::string> calls;
};

TEST(CalcButton, DrawsFaceFrameAndCentredCaption) {
  struct Case {
    int id;
    Rect rect;
    bool pressed, disabled;
    std::vector<std::string> calls;
  };
  // Pressing swaps the two frame colours and moves the caption by one pixel right and down;
  // disabling changes only the text. For "n!", 14 wide: (10 + 45) / 2 - 14 / 2 = 27 - 7 = 20 and
  // (20 + 49) / 2 - 13 / 2 = 34 - 6 = 28. Halving the differences instead would round differently
  // for odd sizes.
  const Case cases[] = {
      // "1": 7 x 13 in 36 x 30: (0 + 36) / 2 - 7 / 2 = 15, (0 + 30) / 2 - 13 / 2 = 9.
      {1001, {0, 0, 36, 30}, false, false,
       {"fill 0,0,36,30 face", "frame 0,0,36,30 light shadow", "text 15,9 1"}},
      {1001, {0, 0, 36, 30}, true, false,
       {"fill 0,0,36,30 face", "frame 0,0,36,30 shadow light", "text 16,10 1"}},
      {1001, {0, 0, 36, 30}, false, true,
       {"fill 0,0,36,30 face", "frame 0,0,36,30 light shadow", "text 15,9 1 grey"}},
      // Odd sizes and an offset rectangle: integer halves of the sums.
      {1021, {10, 20, 45, 49}, false, false,
       {"fill 10,20,45,49 face", "frame 10,20,45,49 light shadow", "text 20,28 n!"}},
      // "BackSpace": 63 wide, wider than half the key: 36 - 31 = 5.
      {1012, {0, 0, 73, 30}, true, false,
       {"fill 0,0,73,30 face", "frame 0,0,73,30 shadow light", "text 6,10 BackSpace"}},
  };
  for (const Case& c : cases) {
    CCalculatorDlg dlg;
    RecordingDc dc;
    platform::DrawItem item;
    item.controlId = c.id;
    item.rect = c.rect;
    item.pressed = c.pressed;
    item.disabled = c.disabled;
    dlg.OnDrawItem(dc, item);
    EXPECT_EQ(dc.calls, c.calls) << c.id;
  }
}

TEST(CalcButton, DrawRequestsForOtherControlsDrawNothing) {
  CCalculatorDlg dlg;
  RecordingDc dc;
  platform::DrawItem item;
  // The display is a control of the dialog but not one of its keys, so a request for it must leave
  // the context untouched.
  item.controlId = IDC_CALC_DISPLAY;
  item.rect = {0, 0, 10, 10};
  dlg.OnDrawItem(dc, item);
  EXPECT_TRUE(dc.calls.empty());
}

// ---------------------------------------------------------------------------------------
// The modal run through the platform

// Runs the calculator on the fake backend: `keys` are delivered as commands one by one
// (until the dialog has ended) and the display text is read after the start and each one.
struct ModalRun {
  int result = 0;
  int delivered = 0;
  std::vector<std::string> shown;
  platform::DialogTemplate tmpl;
  std::vector<ControlTemplate> controls;
};
ModalRun RunModal(CCalculatorDlg& dlg, const std::vector<int>& keys) {
  platform::fake::FakePlatform fake;
  ModalRun run;
  // The handler is registered before DoModal, which calls it while the dialog is open. It copies
  // what the tests need into the result, because the dialog does not outlast the run.
  fake.OnNativeDialog(CCalculatorDlg::IDD, [&](platform::fake::FakeNativeDialog& dialog) {
    run.tmpl = dialog.tmpl;
    run.controls = dialog.controls;
    // Read before the first command, this is the text that the start of the dialog has pushed.
    run.shown.push_back(dialog.texts[IDC_CALC_DISPLAY]);
    for (int id : keys) {
      // Checked before counting, so the command that ends the dialog is counted and those behind
      // it are not.
      if (dialog.ended) break;
      ++run.delivered;
      dialog.Command(id);
      run.shown.push_back(dialog.texts[IDC_CALC_DISPLAY]);
    }
  });
  run.result = dlg.DoModal(fake);
  // The exact list shows that one native dialog was opened, with the template's id.
  EXPECT_EQ(fake.nativeDialogs, std::vector<int>{102});
  return run;
}

TEST(CalculatorDialog, CommandsReachTheEngineAndTheDisplayIsPushed) {
  struct Case {
    std::vector<int> keys;
    int result;
    std::vector<std::string> shown;  // at the start, then after each delivered command
  };
  // In the first row 12 + 3 gives 15, and the closing command leaves that text in place. In the
  // second, 1026 belongs to no key and the 3 stays; after the cancel command 1005 is not
  // delivered, so four commands give five texts.
  const Case cases[] = {
      {{1001, 1002, 1015, 1003, 1030, 1}, platform::IDOK, {"0", "1", "12", "0", "3", "15", "15"}},
      // Escape ends the run; nothing after it is delivered.
      {{1009, 1018, 1026, 2, 1005}, platform::IDCANCEL, {"0", "9", "3", "3", "3"}},
      {{1007, 1013, 1010, 1030, 1}, platform::IDOK, {"0", "7", "0", "0", "inf", "inf"}},
      {{1041, 1}, platform::IDOK, {"0", "3.1415926", "3.1415926"}},
  };
  for (const Case& c : cases) {
    CCalculatorDlg dlg;
    const ModalRun run = RunModal(dlg, c.keys);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.shown, c.shown);
    // The shown texts include the one at the start, hence one more than the delivered commands.
    EXPECT_EQ(run.delivered + 1, static_cast<int>(c.shown.size()));
    EXPECT_EQ(run.shown.back(), dlg.GetDisplayText());
  }
}

TEST(CalculatorDialog, AfterTheRunNothingIsPushedAnyMore) {
  platform::fake::FakePlatform fake;
  std::string shownAtEnd;
  fake.OnNativeDialog(CCalculatorDlg::IDD, [&](platform::fake::FakeNativeDialog& dialog) {
    dialog.Command(1005);
    dialog.Command(platform::IDOK);
    // Has to be read inside the handler, while the dialog still exists.
    shownAtEnd = dialog.texts[IDC_CALC_DISPLAY];
  });
  CCalculatorDlg dlg;
  EXPECT_EQ(dlg.DoModal(fake), platform::IDOK);
  EXPECT_EQ(shownAtEnd, "5");
  // The run's dialog is gone: the engine goes on without it (and must not touch it).
  dlg.OnDigit(1006);
  // The digit is appended to the 5 entered during the run: the engine keeps its state when the
  // dialog closes.
  EXPECT_EQ(dlg.GetDisplayText(), "56");
}

TEST(CalculatorDialog, Template102) {
  CCalculatorDlg dlg;
  // A single cancel command is enough, since RunModal copies the template and the controls before
  // it delivers anything.
  const ModalRun run = RunModal(dlg, {2});
  EXPECT_EQ(run.result, platform::IDCANCEL);
  const platform::DialogTemplate& t = run.tmpl;
  EXPECT_EQ(t.id, 102);
  EXPECT_EQ(t.caption, "\xE8\xAE\xA1\xE7\xAE\x97\xE5\x99\xA8");  // 计算器 in UTF-8
  EXPECT_EQ(t.fontName, "\xE5\xAE\x8B\xE4\xBD\x93");             // 宋体 in UTF-8
  EXPECT_EQ(t.fontSize, 9);
  EXPECT_EQ(t.width, 203);
  EXPECT_EQ(t.height, 151);
  EXPECT_TRUE(t.hasCaption);
  EXPECT_TRUE(t.ownTaskbarEntry);
  EXPECT_FALSE(t.topMost);
  EXPECT_TRUE(t.visibleOnCreate);

  struct Expected {
    int id;
    const char* caption;
    int x, y;
  };
  // Tab order: the left column of the layout, then the right one.
  const Expected layout[] = {
      {1000, "", 7, 5},       {1001, "1", 10, 99},    {1002, "2", 37, 99},
      {1003, "3", 64, 99},    {1004, "4", 10, 76},    {1005, "5", 37, 76},
      {1006, "6", 64, 76},    {1007, "7", 10, 53},    {1008, "8", 37, 53},
      {1009, "9", 64, 53},    {1010, "0", 10, 122},   {1011, "+/-", 37, 122},
      {1012, "BackSpace", 66, 29}, {1013, "/", 91, 53}, {1014, "*", 91, 76},
      {1015, "+", 91, 122},   {1016, "-", 91, 99},    {1017, "C", 145, 29},
      {1018, "Sqrt", 118, 53}, {1019, "1/X", 118, 99}, {1030, "=", 118, 122},
      {1029, ".", 64, 122},   {1021, "n!", 145, 76},  {1041, "pi", 145, 99},
      {1042, "GM", 173, 29},  {1022, "x^y", 173, 99}, {1020, "x^3", 173, 76},
      {1023, "x^2", 173, 53}, {1024, "Mod", 145, 53}, {1025, "Log", 118, 76},
      {1028, "CE", 118, 29},
  };
  const auto& controls = run.controls;
  // Fatal, because the loop uses the same index for both lists and would otherwise read past the
  // end of the layout.
  ASSERT_EQ(controls.size(), std::size(layout));
  for (size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& c = controls[i];
    EXPECT_EQ(c.id, layout[i].id) << i;
    EXPECT_EQ(c.caption, layout[i].caption) << c.id;
    EXPECT_EQ(c.x, layout[i].x) << c.id;
    EXPECT_EQ(c.y, layout[i].y) << c.id;
    if (c.id == 1000) {
      EXPECT_EQ(c.kind, ControlTemplate::Kind::ReadOnlyEdit);
      EXPECT_EQ(c.width, 187);
      EXPECT_EQ(c.height, 16);
    } else {
      EXPECT_EQ(c.kind, ControlTemplate::Kind::OwnerDrawButton) << c.id;
      EXPECT_EQ(c.width, c.id == 1012 ? 49 : 24) << c.id;
      EXPECT_EQ(c.height, 20) << c.id;
    }
  }
}

}  // namespace

TEST(CalculatorKeyboard, TypedCharactersPressTheirKeysAndNothingElse) {
  CCalculatorDlg dlg;
  std::map<uint32_t, int> pressed;  // typed character -> key id
  for (const auto& control : dlg.GetControls())
    for (uint32_t c : control.typedKeys) {
      // The map would silently keep just the later key, so a character claimed twice has to be
      // caught before it is stored.
      EXPECT_EQ(pressed.count(c), 0u) << "character " << c << " presses two keys";
      pressed[c] = control.id;
    }
  const std::map<uint32_t, int> expected = {
      {'1', 1001}, {'2', 1002}, {'3', 1003}, {'4', 1004}, {'5', 1005},
      {'6', 1006}, {'7', 1007}, {'8', 1008}, {'9', 1009}, {'0', 1010},
      {'.', IDC_CALC_POINT}, {'+', IDC_CALC_ADD}, {'-', IDC_CALC_SUBTRACT},
      {'*', IDC_CALC_MULTIPLY}, {'/', IDC_CALC_DIVIDE}, {'=', IDC_CALC_EQUALS},
      {8, IDC_CALC_BACKSPACE},
  };
  // Comparing whole maps also fails on any extra character, not only on a missing or misplaced
  // one.
  EXPECT_EQ(pressed, expected);  // Enter (13) and Escape (27) keep their own meaning
}
