#pragma once

#include <QString>

namespace solvane::ui {

// The report page for Qt's rich-text engine. The page the installer builds
// (the report template) lays its list box out with block padding, borders
// and a fixed height, which the engine does not draw: its lines would come
// out as bare strips against the text above. The same heading and lines are
// laid out here with tables, which the engine does draw: the heading in its
// 20-pixel frame, then the list box (grey border, light fill, 10-pixel
// padding, dark 12-pixel text) with a thin rule under each line. A line is a
// paragraph of the list, or a run of text between line breaks when the list
// has no paragraphs. A page without the template's two parts is left as it is.
QString ReportForRichText(const QString& page);

} // namespace solvane::ui
