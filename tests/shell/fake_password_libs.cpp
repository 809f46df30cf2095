// The password functions of the old Windows family, for tests: the answer and the calls are
// controlled and read through the environment-free globals below.
#include <cstring>

extern "C" {
int g_nVerifyAnswer = 1;
int g_nVerifyCalls = 0;
int g_nChangeCalls = 0;
char g_szChangeName[64] = "";
unsigned long g_ulChangeWindow = 0;

int VerifyScreenSavePwd(void* /*hWnd*/) {
    ++g_nVerifyCalls;
    return g_nVerifyAnswer;
}

unsigned int PwdChangePasswordA(const char* szName, void* hWnd, unsigned int, void*) {
    ++g_nChangeCalls;
    strncpy(g_szChangeName, szName, sizeof(g_szChangeName) - 1);
    g_ulChangeWindow = reinterpret_cast<unsigned long>(hWnd);
    return 0;
}
}
