#include "login/PaperCatalogue.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "app/ExamApp.h"
#include "app/Log.h"
#include "login/LoginDlg.h"
#include "platform/CodePage.h"
#include "platform/Os.h"
#include "xml/XmlCursor.h"

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

bool VisitedFolders::Enter(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return m_seen.insert({st.st_dev, st.st_ino}).second;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadPaperMajor(const std::string& path, std::string& major) {
  if (!IsRegularFile(path)) return false;
  XmlCursor paper;
  if (!paper.LoadFromFile(path)) return false;
  if (!paper.MoveTo("/Root")) return false;
  major = paper.GetAttr("major");
  return !major.empty();
}

void CLoginDlg::FindPapers(const std::string& folder) {
  VisitedFolders visited;
  FindPapersIn(folder, visited);
}

void CLoginDlg::FindPapersIn(const std::string& folder, VisitedFolders& visited) {
  if (!visited.Enter(folder)) return;
  platform::FileFinder finder;
  if (!finder.FindFirst(folder)) return;
  do {
    const std::string name = finder.Name();
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (finder.IsDirectory()) {
      // Names on disk are UTF-8; the log holds code-page text, written as it is.
      WriteLog("%s\n", platform::Utf8ToCodePage(path).c_str());
      FindPapersIn(path, visited);
      continue;
    }
    const std::string extension = UpperAscii(platform::PathFindExtension(name));
    WriteLog("%s\n", platform::Utf8ToCodePage(extension).c_str());
    if (extension == ".XML") AddPaperFile(path);
  } while (finder.FindNext());
  finder.Close();
}

void CLoginDlg::AddPaperFile(const std::string& path) {
  std::string major;
  try {
    if (!ReadPaperMajor(path, major)) return;
  } catch (const std::exception& e) {
    // One file the XML layer cannot take (out of memory on a huge file) must not end the
    // list of the others.
    WriteLog("%s(%d):%s\n", "Tarnwell", __LINE__, platform::Utf8ToCodePage(e.what()).c_str());
    return;
  }
  char radio[32];
  std::snprintf(radio, sizeof radio, "radio%zu", m_arrPaperFile.size());
  const platform::HRESULT hr = CallScript("AddPaper", major, std::string(radio));
  if (platform::Failed(hr)) {
    CExamApp& app = App();
    app.MessageBox(nullptr, app.GetErrorText(static_cast<uint32_t>(hr)),
                   platform::MB_ICONSTOP | platform::MB_OK);
    return;
  }
  m_arrPaperFile.push_back(path);
  m_arrMajor.push_back(major);
}
