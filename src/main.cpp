#include "Application.h"
#include "FileSystem.h"

int main(int, char** argv) {
    bytecarve::ReportFileSizeLimitAsWriteError();
    bytecarve::RemoveTemporaryOnInterrupt();
    return bytecarve::RunBytecarve(argv[0]);
}
