// varnel-report: usage reports of Varnel logs from the command line.

#include <iostream>
#include <string>
#include <vector>

#include "report/core/ReportCommand.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv, argv + argc);
    return varnel::ReportMain(arguments, std::cout, std::cerr);
}
