// A cheap look at an XML file: the whole file is parsed under the same rules as the
// cursor's LoadFromFile (so a file that would not load is refused), but no tree is built
// beyond the document element and its attributes. The paper catalogue reads only that
// element, of files that are mostly large picture attributes.
#pragma once
#include <string>

#include "xml/XmlCursor.h"

// A document holding only the document element of the file, with its attributes; null
// when LoadFromFile would refuse the file, and then `refusal`, when given, says why in a few
// plain words (for example "declares entities").
XmlDocumentPtr ProbeXmlFile(const std::string& path, std::string* refusal = nullptr);
