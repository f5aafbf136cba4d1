// RAII owners of Pango's values that are not GObjects (layouts and contexts are: GObjectPtr).
#pragma once
#include <pango/pango.h>

#include <memory>

namespace platform::gtk {

struct PangoFontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct PangoFontMetricsDeleter {
  void operator()(PangoFontMetrics* m) const { pango_font_metrics_unref(m); }
};
struct PangoAttrListDeleter {
  void operator()(PangoAttrList* l) const { pango_attr_list_unref(l); }
};

using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionDeleter>;
using PangoFontMetricsPtr = std::unique_ptr<PangoFontMetrics, PangoFontMetricsDeleter>;
using PangoAttrListPtr = std::unique_ptr<PangoAttrList, PangoAttrListDeleter>;

}  // namespace platform::gtk
