#include "cli.h"

int main(int argc, char** argv) { return tarnwick::run_command_line(argc, argv); }
