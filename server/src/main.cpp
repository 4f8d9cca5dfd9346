#include "log.hpp"

int main() {
    logging::write_line("voskel-server: the runtime is not built yet");
    return 1;
}
