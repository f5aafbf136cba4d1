// The owners of C handles: each takes exactly the references it should and gives them back.
#include <gtest/gtest.h>

#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/JscPtr.h"

namespace {

using platform::gtk::GObjectPtr;

// The weak reference adds nothing to the count, so Refs sees only real owners. Its callback writes
// through the address of finalized, so a Watched must stay where it is and outlive its object.
struct Watched {
  GObject* object = nullptr;
  bool finalized = false;
  explicit Watched(GType type) : object(static_cast<GObject*>(g_object_new(type, nullptr))) {
    g_object_weak_ref(object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
                      &finalized);
  }
  // Once the last reference has gone the object's memory may not be read, so the flag is tested
  // first.
  guint Refs() const { return finalized ? 0 : object->ref_count; }
};

TEST(GObjectOwner, TakesOneReferenceOfItsOwnWhetherTheObjectFloatsOrNot) {
  struct Case {
    const char* name;
    bool floating;
    bool adopt;          // Adopt, else Ref
    guint refsHeld;      // while the owner lives
    guint refsAfter;     // once it is gone (the caller's own reference, if any, stays)
  };
  // A new object starts at count 1. Ref on a plain one adds a second, leaving 1 after the owner;
  // on a floating one it takes over the floating reference, so the count stays 1 and then drops to
  // 0.
  const Case cases[] = {
      {"adopt a full reference", false, true, 1, 0},
      {"adopt a floating reference", true, true, 1, 0},
      {"ref a borrowed object", false, false, 2, 1},
      {"ref a floating object", true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watched w(c.floating ? G_TYPE_INITIALLY_UNOWNED : G_TYPE_OBJECT);
    {
      auto owner = c.adopt ? GObjectPtr<GObject>::Adopt(w.object) : GObjectPtr<GObject>::Ref(w.object);
      EXPECT_FALSE(g_object_is_floating(w.object));
      EXPECT_EQ(w.Refs(), c.refsHeld);
      // A move passes the pointer on without touching the count; the source must end up empty, or
      // both owners would drop the same reference.
      GObjectPtr<GObject> moved = std::move(owner);
      EXPECT_FALSE(owner);
      EXPECT_EQ(moved.get(), w.object);
      EXPECT_EQ(w.Refs(), c.refsHeld);
    }
    EXPECT_EQ(w.Refs(), c.refsAfter);
    // Only the borrowed row gets here with a live object, held by the test's own reference.
    if (!w.finalized) g_object_unref(w.object);
    EXPECT_TRUE(w.finalized);
  }
}

TEST(GObjectOwner, ReleaseHandsTheReferenceBack) {
  Watched w(G_TYPE_OBJECT);
  GObject* back = nullptr;
  {
    auto owner = GObjectPtr<GObject>::Adopt(w.object);
    // After release the owner's destructor has nothing to drop, so the caller must unref.
    back = owner.release();
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(w.Refs(), 1u);
  g_object_unref(back);
  EXPECT_TRUE(w.finalized);
}

TEST(GLibOwners, VariantSinksAFloatingReferenceAndStringsAreCopiedOut) {
  GVariant* floating = g_variant_new_string("x");
  ASSERT_TRUE(g_variant_is_floating(floating));
  platform::gtk::GVariantPtr owner(floating);
  EXPECT_FALSE(g_variant_is_floating(owner.get()));
  EXPECT_STREQ(g_variant_get_string(owner.get(), nullptr), "x");

  EXPECT_EQ(platform::gtk::TakeGString(g_strdup("\xE8\x80\x83\xE8\xAF\x95")), "\xE8\x80\x83\xE8\xAF\x95");
  EXPECT_EQ(platform::gtk::TakeGString(nullptr), "");
}

TEST(JscOwners, ValueTextIsWhatStringOfTheValueGives) {
  platform::gtk::JscContextPtr context(jsc_context_new());
  ASSERT_TRUE(context);
  struct Case {
    const char* script;
    const char* text;
  };
  const Case cases[] = {{"'abc'", "abc"}, {"3", "3"}, {"true", "true"}, {"null", "null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Length -1 means the script is null-terminated.
    platform::gtk::JscValuePtr value(jsc_context_evaluate(context.get(), c.script, -1));
    EXPECT_EQ(platform::gtk::JscValueText(value.get()), c.text);
  }
  // A null pointer gives empty text, unlike the script value null above, which gives "null".
  EXPECT_EQ(platform::gtk::JscValueText(nullptr), "");
}

}  // namespace
