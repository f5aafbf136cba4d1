// The paper's format as the exam runs it: its four sections in the order the exam takes
// them (whatever the file's order), what the candidate meets when each ends, the most
// options an ask shows and the most pictures it has. The exam view and the paper check both
// take it from here.
#pragma once

namespace paper_format {

// The most options an ask shows; the rest are neither shown nor saved.
inline constexpr int kMaxOptions = 36;
// Pictures are the ask's attributes image0, image1, ... up to the first missing number.
inline constexpr int kMaxPictures = 10;

inline constexpr const char* kSingAsk = "/Root/SingAsk";
inline constexpr const char* kMulAsk = "/Root/MulAsk";
inline constexpr const char* kShareSingAsk = "/Root/ShareSingAsk";
inline constexpr const char* kSelectMulAsk = "/Root/SelectMulAsk";

enum class Kind { kSingle, kMultiple, kShared, kChoose };

struct Section {
  const char* name;
  const char* path;
  Kind kind;
  const char* after;  // what the candidate meets when the section ends
};

inline constexpr Section kSections[] = {
    {"SingAsk", kSingAsk, Kind::kSingle, "the multiple-choice notice"},
    {"MulAsk", kMulAsk, Kind::kMultiple, "the shared-stem notice"},
    {"ShareSingAsk", kShareSingAsk, Kind::kShared, "the notice before the choose page"},
    {"SelectMulAsk", kSelectMulAsk, Kind::kChoose, "the hand-in confirmation"},
};

}  // namespace paper_format
