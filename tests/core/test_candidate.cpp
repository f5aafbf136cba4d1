/*
 * Checks how a candidate record is read from res/user.xml below a given folder and how its summary
 * line is built. The file tests set up a temporary folder and a log capture before they call
 * GetUserInfo, then compare the fields and the log. A missing element costs only its own field,
 * while a file that cannot be used as a whole leaves the name empty and adds one closing log line.
 */
#include <gtest/gtest.h>

#include "app/UserInfoFile.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

using namespace testing_support;

namespace {
// The body has to bring its own root element, since only the XML declaration is put in front.
void WriteUserXml(const TempDir& dir, const std::string& body) {
  WriteFile(dir / "res/user.xml", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n" + body);
}
}  // namespace

TEST(CandidateRecord, AllElevenFieldsAndTheSummary) {
  TempDir dir;
  LogCapture log;
  // Elements in any order; a second Name does not count; GBK bytes come out as they are.
  WriteUserXml(dir,
               "<User><WorkPlace text=\"W\"/><Name text=\"张三\"/><Name text=\"second\"/>"
               "<Sex text=\"男\"/><CertificateStyle text=\"身份证\"/><CertificateNumber text=\"C1\"/>"
               "<PermitNumber text=\"P1\"/><Specialty text=\"S1\"/><Subject text=\"J1\"/>"
               "<Level text=\"L1\"/><ExamRoom text=\"R1\"/><RoomNumber text=\"N1\"/></User>");
  CandidateInfo info = GetUserInfo(dir.Path());
  EXPECT_EQ(info.m_strName, "张三");
  EXPECT_EQ(info.m_strSex, "男");
  EXPECT_EQ(info.m_strCertificateStyle, "身份证");
  EXPECT_EQ(info.m_strWorkPlace, "W");
  EXPECT_EQ(info.m_strRoomNumber, "N1");
  // Six of the eleven fields go into the summary; the work place and the rooms, for example, do
  // not.
  EXPECT_EQ(info.GetSummaryLine(),
            "&nbsp;姓名：\t张三&nbsp;性别:\t男&nbsp;证件编号:C1&nbsp;准考证号:P1&nbsp;报考专业:S1&nbsp;"
            "报考科目:J1");
  EXPECT_EQ(log.Text(), "");
}

TEST(CandidateRecord, MissingElementsAndAttributesGiveEmptyFields) {
  TempDir dir;
  LogCapture log;
  WriteUserXml(dir, "<User><Name text=\"A\"/><CertificateStyle text=\"B\"/><Subject>content</Subject></User>");
  CandidateInfo info = GetUserInfo(dir.Path());
  EXPECT_EQ(info.m_strName, "A");
  EXPECT_EQ(info.m_strCertificateStyle, "B");
  EXPECT_EQ(info.m_strSex, "");
  EXPECT_EQ(info.m_strSubject, "");  // value in content, no text attribute
  // The cursor's own line for each missing element is the only trace.
  EXPECT_TRUE(log.Contains("没有找到节点/User/Sex"));
  EXPECT_FALSE(log.Contains("配置文件丢失"));
}

TEST(CandidateRecord, UnreadableFilesGiveAnEmptyRecordAndOneLine) {
  // nullptr means that no file is written. In the last row the Name element is never closed, so
  // even its readable attribute must not reach the record.
  const char* const cases[] = {nullptr, "", "not xml", "<Person><Name text=\"x\"/></Person>",
                               "<User><Name text=\"x\"></User>"};
  for (const char* content : cases) {
    TempDir dir;
    LogCapture log;
    if (content) WriteFile(dir / "res/user.xml", content);
    CandidateInfo info = GetUserInfo(dir.Path());
    EXPECT_EQ(info.m_strName, "") << (content ? content : "(missing)");
    const std::string line = "Tarnwell(159):配置文件丢失！ \n";
    std::string text = log.Text();
    ASSERT_GE(text.size(), line.size());
    // Only the end is compared, because other lines may come before it, depending on how the
    // reading failed.
    EXPECT_EQ(text.substr(text.size() - line.size()), line) << (content ? content : "(missing)");
    // The first and the last occurrence being the same place means that the line was written once.
    EXPECT_EQ(text.find("Tarnwell(159)"), text.rfind("Tarnwell(159)"));
  }
}

TEST(CandidateRecord, EmptyRecordSummaryHasOnlyLabels) {
  CandidateInfo info;
  EXPECT_EQ(info.GetSummaryLine(),
            "&nbsp;姓名：\t&nbsp;性别:\t&nbsp;证件编号:&nbsp;准考证号:&nbsp;报考专业:&nbsp;报考科目:");
  CandidateInfo copy = info;
  copy.m_strName = "x";
  EXPECT_EQ(info.m_strName, "");
}
