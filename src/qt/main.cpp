#include "Application.h"
#include "ProcessSetup.h"

int main(int, char** argv) {
    bytecarve::PrepareProcess();
    return bytecarve::RunBytecarve(argv[0]);
}
