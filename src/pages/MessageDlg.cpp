#include "pages/MessageDlg.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/Base64.h"
#include "base/Log.h"
#include "pages/DetailDlg.h"
#include "platform/CodePage.h"

using platform::HRESULT;

platform::AcceleratorTable MessageAccelerators129() {
  using Row = platform::AcceleratorRow;
  // A row matches only with exactly its modifiers, so Y answers OK, but Ctrl+Y matches nothing and
  // falls through to the base class.
  return platform::AcceleratorTable({
      {Row::Match::VirtualKey, platform::VK_RIGHT, false, false, false, ID_NEXT_IMAGE},
      {Row::Match::VirtualKey, platform::VK_LEFT, false, false, false, ID_PREV_IMAGE},
      {Row::Match::VirtualKey, 0x59 /* Y */, false, false, false, platform::IDOK},
      {Row::Match::VirtualKey, 0x4E /* N */, false, false, false, platform::IDCANCEL},
  });
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, int* error) {
  // Not through a link: the file lies in the installation folder and only ever holds our
  // own picture.
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && ok) {
    if (error) *error = errno;
    ok = false;
  }
  return ok;
}

namespace {

// The picture's type from its first bytes, for an address that carries the picture itself.
const char* PictureType(const std::vector<uint8_t>& bytes) {
  auto starts = [&](std::initializer_list<uint8_t> head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
  };
  if (starts({0x89, 'P', 'N', 'G'})) return "image/png";
  if (starts({'G', 'I', 'F', '8'})) return "image/gif";
  if (starts({'B', 'M'})) return "image/bmp";
  return "image/jpeg";
}

// "data:<type>;base64,<text>": the picture served to the page from memory.
std::string PictureAddress(const std::vector<uint8_t>& bytes) {
  std::string text;
  Base64Encode(bytes.data(), bytes.size(), text);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
             text.end());
  return std::string("data:") + PictureType(bytes) + ";base64," + text;
}

}  // namespace

CMessageDlg::CMessageDlg(const PageContext& context, int templateId, const std::string& page,
                         platform::Window* parent, bool fullScreen)
    : CPageDialogBase(context.platform, context.pageAddress, DialogTemplate103(fullScreen), parent),
      m_context(context),
      m_hAccel(MessageAccelerators129()),
      m_bFullScreen(fullScreen),
      m_strPage(page) {
  m_template.id = templateId;
  MapClick("ButtonOK", &CMessageDlg::OnButtonOKClick);
  MapClick("ButtonCancel", &CMessageDlg::OnButtonCancelClick);
  MapClick("ButtonClose", &CMessageDlg::OnShowDetail);
  MapClick("PageUp", &CMessageDlg::OnPageUp);
  MapClick("PageDown", &CMessageDlg::OnPageDown);
}

CMessageDlg::~CMessageDlg() = default;

std::string CMessageDlg::TempPicturePath() const {
  return m_context.installPath + "/res/papertemp.jpg";
}

void CMessageDlg::OnInitDialog() {
  CPageDialogBase::OnInitDialog();
  if (m_bFullScreen && Dialog()) {
    platform::Size screen = m_platform.GetScreenSize();
    Dialog()->MoveWindow(platform::Rect{0, 0, screen.cx, screen.cy});
  }
  // A page that cannot be shown leaves an empty dialog; nothing to report here.
  ShowPage(m_strPage);
}

void CMessageDlg::OnDocumentComplete(const std::string& url) {
  CPageDialogBase::OnDocumentComplete(url);
  CallScript("SetMyName", m_context.candidate.GetSummaryLine());
  ShowImage(m_nCurImage);
}

bool CMessageDlg::PreTranslateMessage(const platform::Message& msg) {
  std::optional<uint32_t> command =
      m_hAccel.Translate(msg, [this](uint32_t vk) { return m_platform.IsKeyDown(vk); });
  if (!command) return CPageDialogBase::PreTranslateMessage(msg);
  // The handled result can be dropped: OnCommand has a case for each command in this table.
  OnCommand(*command);
  return true;
}

bool CMessageDlg::OnCommand(uint32_t command) {
  switch (command) {
    case ID_NEXT_IMAGE:
      OnNextImage();
      return true;
    case ID_PREV_IMAGE:
      OnPrevImage();
      return true;
    case platform::IDOK:
      OnOK();
      return true;
    case platform::IDCANCEL:
      OnCancel();
      return true;
    default:
      return false;
  }
}

int CMessageDlg::ShowImage(uint8_t i) {
  if (m_arrImages.empty() || i >= m_arrImages.size()) {
    CallScript("DisableElment", "PageUp");
    CallScript("DisableElment", "PageDown");
    return 0;
  }
  CallScript(i == m_arrImages.size() - 1 ? "DisableElment" : "EnableElment", "PageDown");
  CallScript(i != 0 ? "EnableElment" : "DisableElment", "PageUp");

  const std::string& text = m_arrImages[i];
  size_t length = Base64DecodedLength(text);
  if (length == 0) {
    WriteLog("%s(%d):newLen<=0\n", "MessageDlg", 167);
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (!Base64Decode(text, bytes) || bytes.size() != length) {
    WriteLog("%s(%d):Base64Decode return FALSE\n", "MessageDlg", 175);
    return 1;
  }
  const std::string path = TempPicturePath();
  int error = 0;
  if (!WriteWholeFile(path, bytes, &error)) {
    // A read-only installation or a full disk must not hide what the paper holds.
    WriteLog("%s(%d):cannot write %s: %s; the picture is shown from memory\n", "MessageDlg",
             __LINE__, platform::Utf8ToCodePage(path).c_str(), std::strerror(error));
    CallScript("SetImage", PictureAddress(bytes));
    return 1;
  }

  // The installation folder is a file-system (UTF-8) name: the separators are replaced
  // there, where a backslash byte is always a backslash, and the path goes to the page in
  // the code-page form that arrives on the page unchanged.
  std::string fsPath = path;
  std::replace(fsPath.begin(), fsPath.end(), '\\', '/');
  CallScript("SetImage", platform::Utf8ToCodePage(fsPath));
  return 1;
}

void CMessageDlg::OnNextImage() {
  // With three pictures, index 2 gives 3 < 3, which is false, so paging stays on the last one.
  if (m_nCurImage + 1 < static_cast<int>(m_arrImages.size())) {
    ++m_nCurImage;
    ShowImage(m_nCurImage);
  }
}

void CMessageDlg::OnPrevImage() {
  if (m_nCurImage > 0) {
    --m_nCurImage;
    ShowImage(m_nCurImage);
  }
}

HRESULT CMessageDlg::OnShowDetail(const ElementPtr&) {
  // The details open over this dialog, which stays open; their result is of no interest.
  CDetailDlg dlg(m_context, 138, "detail.html", AsParent());
  dlg.DoModal();
  return platform::S_OK;
}

HRESULT CMessageDlg::OnPageUp(const ElementPtr&) {
  OnPrevImage();
  return platform::S_OK;
}

HRESULT CMessageDlg::OnPageDown(const ElementPtr&) {
  OnNextImage();
  return platform::S_OK;
}
