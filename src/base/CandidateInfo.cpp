#include "base/CandidateInfo.h"

#include "base/StringFormat.h"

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
