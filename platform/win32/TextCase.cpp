#include "platform/TextCase.h"

#include "platform/win32/WideText.h"

#include <windows.h>

namespace tavik {

std::string LowerCaseAfterFirst(std::string_view text) {
    std::wstring wide = WideText(text);
    // The first character may be a surrogate pair.
    const std::size_t first = !wide.empty() && IS_HIGH_SURROGATE(wide[0]) ? 2 : 1;
    if (wide.size() > first)
        CharLowerBuffW(wide.data() + first, static_cast<DWORD>(wide.size() - first));
    return Utf8(wide);
}

} // namespace tavik
