#include "chat/chat_run.h"

int main(int argc, char** argv) { return tovik::RunTovik(argc > 1 ? argv[1] : ""); }
