// Unit tests run without a log unless a test sets a path.
char g_szLogPath[256] = "";
