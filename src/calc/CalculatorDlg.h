// The on-screen calculator: a small modal dialog with a one-line display and 30 keys,
// working on two double operands, one pending two-operand operation and one-operand
// functions that always act on the first operand.
//
// The arithmetic lives in OnDigit / OnKey / Evaluate and needs no window; DoModal runs the
// dialog through the platform and pushes the display text whenever a key has been handled.
#pragma once
#include <string>
#include <vector>

#include "calc/CalcButton.h"
#include "calc/CalcDisplay.h"
#include "platform/Platform.h"

// Key command ids of dialog template 102.
enum : int {
  IDC_CALC_DISPLAY = 1000,
  IDC_CALC_1 = 1001,  // 1001..1009 are the digits 1..9
  IDC_CALC_0 = 1010,
  IDC_CALC_SIGN = 1011,
  IDC_CALC_BACKSPACE = 1012,
  IDC_CALC_DIVIDE = 1013,
  IDC_CALC_MULTIPLY = 1014,
  IDC_CALC_ADD = 1015,
  IDC_CALC_SUBTRACT = 1016,
  IDC_CALC_C = 1017,
  IDC_CALC_SQRT = 1018,
  IDC_CALC_RECIPROCAL = 1019,
  IDC_CALC_CUBE = 1020,
  IDC_CALC_FACTORIAL = 1021,
  IDC_CALC_POWER = 1022,
  IDC_CALC_SQUARE = 1023,
  IDC_CALC_MOD = 1024,
  IDC_CALC_LOG = 1025,
  IDC_CALC_CE = 1028,
  IDC_CALC_POINT = 1029,
  IDC_CALC_EQUALS = 1030,
  IDC_CALC_PI = 1041,
  IDC_CALC_GM = 1042,
};

class CCalculatorDlg : public platform::NativeDialogEvents {
 public:
  enum { IDD = 102 };

  // Pending operations (m_nOp).
  enum { OP_NONE = 0, OP_DIVIDE = 1, OP_MULTIPLY = 2, OP_ADD = 3, OP_SUBTRACT = 4,
         OP_POWER = 5, OP_MOD = 6 };
  // Digit entry modes (m_nPointMode).
  enum { POINT_FRACTION = 1, POINT_WHOLE = 2 };

  CCalculatorDlg();

  // Runs the dialog modally; the result is the code it ended with (IDOK or IDCANCEL).
  int DoModal(platform::Platform& platform, platform::Window* parent = nullptr);

  // Dialog template 102 and its controls in tab order; texts in UTF-8 for the platform.
  static platform::DialogTemplate GetTemplate();
  std::vector<platform::ControlTemplate> GetControls() const;
  // The typed characters that press key nID (none for most keys).
  static std::vector<uint32_t> TypedKeysOf(int nID);
  const std::vector<CCalcButton>& GetKeys() const { return m_keys; }

  // Key handlers: nID is the key's command id (OnDigit: 1001..1010, OnKey: 1011..1042;
  // ids without a key do nothing).
  void OnDigit(int nID);
  void OnKey(int nID);
  void Evaluate();

  // The display's text for m_dDisplay (code-page text; it is plain ASCII).
  std::string GetDisplayText() const { return CCalcDisplay::FormatValue(m_dDisplay); }

  // Platform events of the running dialog.
  void OnInitDialog(platform::NativeDialog& dialog) override;
  void OnCommand(platform::NativeDialog& dialog, int id) override;
  void OnDrawItem(platform::DrawContext& dc, const platform::DrawItem& item) override;

  // The calculator's state, all cleared at construction.
  double m_dFirst = 0;         // first operand; also receives results
  double m_dSecond = 0;        // second operand
  int m_nEntry = 1;            // operand that entry keys write: 1 first, 2 second
  int m_nOp = OP_NONE;         // pending two-operand operation
  int m_nPointMode = POINT_WHOLE;
  int m_nScale = 1;            // power of ten dividing the next fraction digit
  double m_dDisplay = 0;       // the value shown

 private:
  void Store();          // D into the operand chosen by m_nEntry
  void UpdateDisplay();  // pushes m_dDisplay into the display control, when one is shown
  void SetOperation(int op);

  CCalcDisplay m_wndDisplay;
  std::vector<CCalcButton> m_keys;
};
