// The owners of libxml2's values.
#include <gtest/gtest.h>

#include "xml/XmlPtr.h"

TEST(XmlOwners, StringsAreCopiedOutAndDocumentsShared) {
  EXPECT_EQ(TakeXmlString(xmlStrdup(BAD_CAST "Root")), "Root");
  EXPECT_EQ(TakeXmlString(nullptr), "");

  EXPECT_FALSE(ShareXmlDocument(nullptr));
  XmlDocumentPtr doc = ShareXmlDocument(xmlNewDoc(BAD_CAST "1.0"));
  ASSERT_TRUE(doc);
  XmlDocumentPtr second = doc;
  EXPECT_EQ(second.use_count(), 2);

  // A node that never reaches a tree is freed with everything below it.
  XmlNodePtr node(xmlNewDocNode(doc.get(), nullptr, BAD_CAST "Account", nullptr));
  ASSERT_TRUE(node);
  EXPECT_NE(xmlNewChild(node.get(), nullptr, BAD_CAST "Inner", nullptr), nullptr);
}
