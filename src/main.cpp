#include "Application.h"
#include "FileSystem.h"

int main(int, char** argv) {
    bytecarve::ReportFileSizeLimitAsWriteError();
    return bytecarve::RunBytecarve(argv[0]);
}
