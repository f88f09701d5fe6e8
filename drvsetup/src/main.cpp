#include "entry.h"

int main(int argc, char** argv) { return drvsetup::RunDrvsetup(argc, argv); }
