#pragma once
// Properties of window controls for code that does not see the widgets themselves.

#include <string>
#include <string_view>

class QLabel;

namespace tavrin::platform {

// Sets the caption of a label and repaints it.
void SetCaption(QLabel& label, std::string_view caption);

}  // namespace tavrin::platform
