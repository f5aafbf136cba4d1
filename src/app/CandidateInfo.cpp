/*
 * Fills the candidate record from an XML file and renders part of it as one line of HTML. One
 * table ties each label to a record member, and the loader reaches the members through the same
 * table, so labels, XML paths and members have to keep one order.
 */
#include "app/CandidateInfo.h"

#include "app/Log.h"
#include "app/StringFormat.h"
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
  return StringFormat(
      "&nbsp;姓名：\t%s&nbsp;性别:\t%s&nbsp;证件编号:%s&nbsp;准考证号:%s&nbsp;报考专业:%s&nbsp;"
      "报考科目:%s",
      m_strName.c_str(), m_strSex.c_str(), m_strCertificateNumber.c_str(),
      m_strPermitNumber.c_str(), m_strSpecialty.c_str(), m_strSubject.c_str());
}

CandidateInfo GetUserInfo(const std::string& appPath) {
  // Row i here fills the member in row i of kCandidateLines: at i = 4 the text of
  // /User/PermitNumber goes to m_strPermitNumber.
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
    // A path that is not found leaves its member empty and the loop goes on.
    if (xml.MoveTo(kPaths[i])) info.*(kCandidateLines[i].field) = xml.GetAttr("text");
  }
  return info;
}
