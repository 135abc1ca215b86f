// The program's entry. The window comes with the application shell; until then the program only
// reports where it keeps its files.

#include "platform/Failure.h"
#include "storage/Paths.h"

#include <iostream>

int main() {
    try {
        std::cout << "tavelmoor: data in " << tavelmoor::Paths::appSupport() << ", temporary files in "
                  << tavelmoor::Paths::temp() << "\n";
    } catch (const tavelmoor::Failure& failure) {
        std::cerr << "tavelmoor: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
