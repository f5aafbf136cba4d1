#include "app/UserInfoFile.h"

#include "base/Log.h"
#include "xml/XmlCursor.h"

CandidateInfo GetUserInfo(const std::string& appPath) {
  static const char* const kPaths[11] = {
      "/User/Name",      "/User/Sex",     "/User/CertificateStyle", "/User/CertificateNumber",
      "/User/PermitNumber", "/User/Specialty", "/User/Subject",      "/User/Level",
      "/User/ExamRoom",  "/User/RoomNumber", "/User/WorkPlace"};
  CandidateInfo info;
  XmlCursor xml;
  if (!xml.LoadFromFile(appPath + "/res/user.xml") || !xml.MoveTo("/User")) {
    WriteLog("%s(%d):配置文件丢失！ \n", "Tarnwell", 159);
    return info;
  }
  for (int i = 0; i < 11; ++i) {
    if (xml.MoveTo(kPaths[i])) info.*(kCandidateLines[i].field) = xml.GetAttr("text");
  }
  return info;
}
