// Writes the manual page of grivo-analyze from the text its --help prints: run at build time, so the
// packaged page can never say something else.
#include "HelpText.h"
#include "ManPage.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: grivo-analyze-manpage OUT.1 VERSION DATE\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << gvtool::formatManPage(gvtool::helpText(), argv[2], argv[3]);
    out.close();
    if (!out)
    {
        std::cerr << "grivo-analyze-manpage: cannot write " << argv[1] << "\n";
        return 2;
    }
    return 0;
}
