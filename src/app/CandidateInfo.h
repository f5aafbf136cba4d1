// The candidate record of this workstation, read once at start-up from res/user.xml.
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

// Reads <appPath>/res/user.xml; never fails, empty fields where nothing could be read.
CandidateInfo GetUserInfo(const std::string& appPath);

// The eleven "label + value" lines of the details pages, in record order.
struct CandidateLine {
  const char* label;
  std::string CandidateInfo::*field;
};
extern const CandidateLine kCandidateLines[11];
