#include "MessageDialog.h"

#include "base/Text.h"
#include "common/TextFiles.h"

namespace trv::agent {

std::string IconFileForStyle(int style) {
    switch (style) {
        case style::kCritical:
            return "W95MBX01.ICO";
        case style::kQuestion:
            return "W95MBX02.ICO";
        case style::kExclamation:
            return "W95MBX03.ICO";
        case style::kInformation:
            return "W95MBX04.ICO";
        default:
            return "";
    }
}

void MessageDialog::ShowMessage(const std::string& text, const std::string& title,
                                int style) const {
    DialogRequest request;
    // An answer of any size may end up here; the dialog shows what fits a reading.
    request.text = LimitedText(text, kLongestMessage);
    request.title = title;
    request.style = style;
    request.iconFile = IconFileForStyle(style);
    request.iconPath = TextFiles::AddBackslash(programFolder_) + request.iconFile;
    windows_.showDialog(request);
}

}  // namespace trv::agent
