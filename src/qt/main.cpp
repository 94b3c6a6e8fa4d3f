/*
 * Sets up the process, then returns RunBytecarve's result as the exit code.
 */
#include "Application.h"
#include "Platform.h"

int main(int, char** argv) {
    bytecarve::platform::SetUpProcess();
    return bytecarve::RunBytecarve(argv[0]);
}
