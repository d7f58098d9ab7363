// charcodes: the codes of the ISO-8859-1 character set, explored from the
// keyboard. A main menu leads to three functions.
#pragma once

void MENU_PRINCIPAL();
void AFFICHER_CODE_TOUCHE();  // the code of each key pressed, until Escape
void AFFICHER_CARACTERE();    // the character of each code typed, until 0
void AFFICHER_TABLE();        // the codes 1 to 255 with their characters

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;
