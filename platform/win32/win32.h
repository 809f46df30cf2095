// The Win32 subset of the screensaver. System code includes this header only.
#pragma once

#include "win32_base.h"
#include "win32_system.h"
#include "win32_window.h"
#include "win32_display.h"
#include "win32_registry.h"
#include "win32_files.h"
#include "win32_dialogs.h"
#include "win32_host.h"
