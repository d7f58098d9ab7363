#pragma once

#include "quinvel/quinvel.hpp"

// Asked after each run of a function; "o" or "O" leaves it.
inline void POSER_QUESTION_DE_SORTIE() {
  quinvel::ECRIRE_PERSO("Voulez vous vraiment quitter cette fonction ? o)ui - n)on ",
                        quinvel::JAUNE, quinvel::BLEU);
}

inline bool EST_OUI(unsigned char reponse) { return reponse == 'o' || reponse == 'O'; }
