#include "app/CandidateInfo.h"

#include <cstdio>

#include "app/Log.h"
#include "xml/XmlCursor.h"

const CandidateLine kCandidateLines[11] = {
    {"姓名：", &CandidateInfo::m_strName},
    {"性别:", &CandidateInfo::m_strSex},
    {"证件类型:", &CandidateInfo::m_strCertificateStyle},
    {"证件编号:", &CandidateInfo::m_strCertificateNumber},
    {"准考证号:", &CandidateInfo::m_strPermitNumber},
    {"报考专业:", &CandidateInfo::m_strSpecialty},
    {"报考科目:", &CandidateInfo::m_strSubject},
    {"报考级别:", &CandidateInfo::m_strLevel},
    {"所在试室:", &CandidateInfo::m_strExamRoom},
    {"考室场次:", &CandidateInfo::m_strRoomNumber},
    {"工作单位:", &CandidateInfo::m_strWorkPlace},
};

std::string CandidateInfo::GetSummaryLine() const {
  // Values are the candidate's own record; they may be of any length.
  const char* format =
      "&nbsp;姓名：\t%s&nbsp;性别:\t%s&nbsp;证件编号:%s&nbsp;准考证号:%s&nbsp;报考专业:%s&nbsp;"
      "报考科目:%s";
  auto build = [&](char* buffer, size_t size) {
    return std::snprintf(buffer, size, format, m_strName.c_str(), m_strSex.c_str(),
                         m_strCertificateNumber.c_str(), m_strPermitNumber.c_str(),
                         m_strSpecialty.c_str(), m_strSubject.c_str());
  };
  int needed = build(nullptr, 0);
  if (needed <= 0) return {};
  std::string line(static_cast<size_t>(needed) + 1, '\0');
  build(line.data(), line.size());
  line.resize(static_cast<size_t>(needed));
  return line;
}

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
