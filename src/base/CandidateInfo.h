// The candidate record of this workstation: the fields, the summary line of the page heads and
// the lines of the details pages. The application reads it from res/user.xml (app/UserInfoFile.h).
#pragma once
#include <string>

class CandidateInfo {
 public:
  std::string m_strName;
  std::string m_strSex;
  std::string m_strCertificateStyle;
  std::string m_strCertificateNumber;
  std::string m_strPermitNumber;
  std::string m_strSpecialty;
  std::string m_strSubject;
  std::string m_strLevel;
  std::string m_strExamRoom;
  std::string m_strRoomNumber;
  std::string m_strWorkPlace;

  // The one-line HTML summary for the head of the exam pages.
  std::string GetSummaryLine() const;
};

// The eleven "label + value" lines of the details pages, in record order.
struct CandidateLine {
  const char* label;
  std::string CandidateInfo::*field;
};
extern const CandidateLine kCandidateLines[11];
