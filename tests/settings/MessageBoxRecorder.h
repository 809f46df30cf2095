// Captures the message boxes the settings code shows, instead of showing them.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"

struct RecordedBox {
    HWND hWnd;
    std::string strText;
    std::string strCaption;
    UINT uType;
};

// The hook is a static function without an instance, so the list is static and shared. Recorders
// must not overlap: the first one destroyed would remove the hook for the other.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder() {
        // The list outlives each recorder, so the boxes of the previous test must go first.
        Boxes().clear();
        Win32Test::SetMessageBoxHook(&Record);
    }
    ~MessageBoxRecorder() { Win32Test::SetMessageBoxHook(nullptr); }
    static std::vector<RecordedBox>& Boxes() {
        static std::vector<RecordedBox> boxes;
        return boxes;
    }

  private:
    static int Record(HWND hWnd, const char* szText, const char* szCaption, UINT uType) {
        // Null text or caption is stored as an empty string, since a std::string can't be built
        // from null.
        Boxes().push_back({hWnd, szText ? szText : "", szCaption ? szCaption : "", uType});
        return IDOK;
    }
};

// The two messages in Windows-1251.
inline const std::string kWrongFormat =
    "\xED\xE5\xEF\xF0\xE0\xE2\xE8\xEB\xFC\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0 def_settings.txt";
inline const std::string kMissingKey =
    "\xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xE2 \xF4\xE0\xE9\xEB\xE5 def_settings.txt";
