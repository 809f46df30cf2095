// The diagnostic log path of this executable, a build setting (empty: no log).
#ifndef FELLUMBRA_LOG_PATH
#define FELLUMBRA_LOG_PATH ""
#endif
char g_szLogPath[256] = FELLUMBRA_LOG_PATH;
