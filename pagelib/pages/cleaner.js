/* The client's paper-markup cleaner: one page that lives for the whole session, never shown,
   through which the client passes every problem, ask and option text of a paper before any
   page gets it. A paper may come from anywhere: its texts keep the formatting papers use and
   nothing else: no script, no handler, no link, no form, no frame, no address but a data:
   picture. DOMPurify (purify.js, from the system's package) does the work.

   The pages that show the texts never load the sanitiser themselves: run once in every page
   of a long exam, it made the page processes grow by hundreds of megabytes. */
'use strict';

var TWClean = {};

TWClean.tags = [
  'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'del', 'ins', 'small', 'big', 'mark', 'tt',
  'font', 'span', 'sub', 'sup', 'br', 'wbr', 'nobr', 'p', 'div', 'center', 'blockquote', 'pre',
  'code', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'dl', 'dt', 'dd',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption', 'colgroup', 'col', 'img'
];
TWClean.attributes = [
  'style', 'color', 'face', 'size', 'align', 'valign', 'width', 'height', 'colspan', 'rowspan',
  'span', 'border', 'cellpadding', 'cellspacing', 'bgcolor', 'nowrap', 'start', 'type', 'dir',
  'lang', 'title', 'alt', 'src'
];
// A style may colour and lay out, never fetch: url(), image functions and escapes go.
TWClean.fetchingStyle = /url\s*\(|image|import|expression|\\|cross-fade|element\s*\(|src\s*\(/i;
TWClean.dataPicture = /^data:image\/(png|gif|jpe?g|bmp|webp);/i;

TWClean.purifier = null;
// Where a text is parsed and cleaned: an element of the page's inert template document (what
// is parsed there neither runs nor loads), the same one for every text, so that cleaning
// thousands of texts makes no document per text.
TWClean.holder = null;

TWClean.setUp = function () {
  if (TWClean.purifier !== null) return TWClean.purifier;
  var purify = typeof DOMPurify === 'undefined' ? null : DOMPurify;
  if (!purify || !purify.isSupported) {
    TWClean.purifier = false;
    return false;
  }
  purify.setConfig({
    ALLOWED_TAGS: TWClean.tags,
    ALLOWED_ATTR: TWClean.attributes,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
    IN_PLACE: true
  });
  purify.addHook('uponSanitizeAttribute', function (node, data) {
    var name = data.attrName;
    if (name === 'src' &&
        !(node.nodeName === 'IMG' && TWClean.dataPicture.test(String(data.attrValue).trim())))
      data.keepAttr = false;
    if (name === 'style' && TWClean.fetchingStyle.test(data.attrValue)) data.keepAttr = false;
  });
  TWClean.holder = document.createElement('template').content.ownerDocument.createElement('div');
  TWClean.purifier = purify;
  return purify;
};

// The text made safe, as markup; null when the sanitiser is missing (the client then shows
// the text as plain text).
function CleanPaperMarkup(html) {
  var purify = TWClean.setUp();
  if (!purify) return null;
  var holder = TWClean.holder;
  holder.innerHTML = html === undefined || html === null ? '' : String(html);
  purify.sanitize(holder);
  var clean = holder.innerHTML;
  // Nothing of the text is kept until the next one.
  holder.textContent = '';
  purify.removed = [];
  return clean;
}
