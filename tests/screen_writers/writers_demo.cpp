// Runs one screen state of the line writers and the console layer, named by
// argv[1], so that a screen test can look at it. Every scenario but the two
// that leave a group open ends by waiting for a key, then RESTAURER and
// exit status 0.
//
// Where the cursor that the console layer keeps matters, a scenario writes
// "@x,y" (WHEREX, WHEREY) either at a fixed place, coming back to the
// cursor afterwards, or right at the cursor, so that where the report
// stands shows where the terminal's own cursor was.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

using namespace quinvel;

struct Position {
  std::uint8_t x;
  std::uint8_t y;
};

Position here() { return {crt::WHEREX(), crt::WHEREY()}; }

void write_position(Position p) {
  crt::WRITE("@");
  crt::WRITE_NUMBER(p.x);
  crt::WRITE(",");
  crt::WRITE_NUMBER(p.y);
}

// The report at column 60 of the given row, then back to the cursor.
void report_at(Position p, std::uint8_t row) {
  Position back = here();
  crt::GOTOXY(60, row);
  write_position(p);
  crt::GOTOXY(back.x, back.y);
}

void report_here() { write_position(here()); }

void initialiser() {
  INITIALISER();
  crt::WRITE("Bonjour");
}

void depart() {
  crt::WRITE("X");
  report_here();
}

void titre() {
  INITIALISER();
  crt::WRITELN();
  ECRIRE_TIT("abc");
  report_at(here(), 25);
  crt::WRITE("w");
}

void menu_vide() {
  INITIALISER();
  ECRIRE_MEN("un choix");
  INI_COUL(0, 2);
  crt::WRITE("zzzzzzzzzzzz");
  crt::GOTOXY(4, 2);
  ECRIRE_MEN("");
  crt::WRITE("w");
}

void bande(void (*ecrire)(TEXTE)) {
  INITIALISER();
  crt::GOTOXY(1, 3);
  INI_COUL(0, 2);
  crt::WRITE("ancien texte sur la ligne");
  crt::GOTOXY(1, 3);
  ecrire("Erreur 42");
  crt::WRITE("apres");
}

void perso() {
  INITIALISER();
  crt::GOTOXY(10, 6);
  ECRIRE_PERSO("x", 3, 14);
  report_at(here(), 25);
  crt::WRITE("w");
}

void couleurs() {
  struct Pair {
    std::int16_t text, background;
  };
  static constexpr Pair pairs[] = {{260, 3}, {4, 3},  {142, 1}, {15, 12}, {14, 14},
                                   {31, 3},  {-1, 3}, {0, 7},   {7, 0},   {16, 8}};
  INITIALISER();
  crt::GOTOXY(1, 2);
  char letter = 'A';
  for (const Pair& p : pairs) {
    INI_COUL(p.text, p.background);
    crt::WRITE_CHAR(letter++);
  }
  INI_COUL(142, 1);
  crt::TEXTBACKGROUND(2);
  crt::WRITE_CHAR(letter++);
  crt::TEXTCOLOR(4);
  crt::WRITE_CHAR(letter++);
  INI_COUL(15, 3);
}

void gotoxy() {
  INITIALISER();
  crt::GOTOXY(7, 4);
  crt::GOTOXY(0, 5);
  crt::GOTOXY(3, 0);
  crt::GOTOXY(static_cast<std::uint8_t>(crt::SCREENWIDTH() + 1), 2);
  crt::GOTOXY(2, static_cast<std::uint8_t>(crt::SCREENHEIGHT() + 1));
  crt::GOTOXY(0, 0);
  report_at(here(), 25);
  crt::WRITE("X");
}

void invite() {
  INITIALISER();
  crt::WRITE(" Votre choix : ");
  report_at(here(), 25);
}

void defilement() {
  INITIALISER();
  for (int row = 1; row <= crt::SCREENHEIGHT(); ++row) {
    crt::GOTOXY(1, static_cast<std::uint8_t>(row));
    crt::WRITE("L");
    crt::WRITE_NUMBER(row);
  }
  crt::WRITELN();
  Position after_line_end = here();
  crt::WRITE("X");
  crt::GOTOXY(static_cast<std::uint8_t>(crt::SCREENWIDTH() - 1), crt::SCREENHEIGHT());
  crt::WRITE("abcd");
  Position after_wrap = here();
  report_at(after_line_end, 1);
  crt::GOTOXY(70, 1);
  write_position(after_wrap);
  crt::GOTOXY(after_wrap.x, after_wrap.y);
}

void retour() {
  INITIALISER();
  crt::GOTOXY(75, 3);
  crt::WRITE("0123456789");
  report_at(here(), 25);
}

void bord() {
  INITIALISER();
  crt::GOTOXY(71, 6);
  crt::WRITE("0123456789");
  Position at_edge = here();
  crt::WRITE("Z");
  report_at(at_edge, 25);
}

void touches() {
  INITIALISER();
  std::uint8_t code = 0;
  do {
    code = crt::READKEY();
    crt::WRITE_NUMBER(code);
    crt::WRITELN();
  } while (code != 'q');
  crt::WRITE("fin");
}

// Text through std::cout keeps the cursor as well as the console's own writes.
void flux() {
  INITIALISER();
  std::cout << " Votre choix : ";
  Position after_prompt = here();
  std::cout << 42 << 'c' << -12 << '\n';
  crt::WRITE_NUMBER(-2147483647 - 1);
  crt::GOTOXY(1, 10);
  std::cout << std::string(300, 'y');
  Position after_long_text = here();
  report_at(after_prompt, 24);
  report_at(after_long_text, 25);
  std::cout << "fin";
  std::printf("%d", 7);  // C stdio is followed as well
}

void controles(std::string_view bytes) {
  INITIALISER();
  crt::GOTOXY(5, 3);
  crt::WRITE(bytes);
  report_here();
}

// Output groups: what a group gathers goes out before a key is awaited;
// outside a group, at once, the pause after it notwithstanding.
void groupe_touche() {
  INITIALISER();
  crt::BEGIN_GROUP();
  crt::WRITE("groupe");
  crt::READKEY();
  crt::END_GROUP();
  crt::WRITE(" lu");
}

void tout_de_suite() {
  INITIALISER();
  crt::WRITE("tout de suite");
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// A group left open: at the return from main, or while the program sleeps
// until a signal ends it.
void groupe_ouvert(std::string_view text) {
  INITIALISER();
  crt::BEGIN_GROUP();
  crt::WRITE(text);
}

// Number entry at column 4 of row 5, between "abc" and "XYZ" at column 30;
// the number it gives back on row 8.
void saisie() {
  INITIALISER();
  crt::GOTOXY(1, 5);
  crt::WRITE("abc");
  crt::GOTOXY(30, 5);
  crt::WRITE("XYZ");
  crt::GOTOXY(4, 5);
  TEXTE nombre = SAISIR_NOMBRE();
  crt::GOTOXY(1, 8);
  crt::WRITE("nombre ");
  crt::WRITE(nombre.view());
}

}  // namespace

// A menu titled argv[2] with the entries argv[3]... (at most 20); the
// choice is written below it.
void menu(int argc, char** argv) {
  INITIALISER();
  TABMENU m;
  m.TITRE = argc > 2 ? argv[2] : "";
  m.NB_CHOIX = 0;
  for (int i = 3; i < argc && m.NB_CHOIX < 20; ++i) m.CHOIX[++m.NB_CHOIX] = argv[i];
  std::int16_t choix = GERE_MENU(m);
  crt::WRITE("choix ");
  crt::WRITE_NUMBER(choix);
}

int main(int argc, char** argv) {
  std::string_view scenario = argc > 1 ? argv[1] : "";
  if (scenario == "initialiser") initialiser();
  else if (scenario == "depart") depart();
  else if (scenario == "titre") titre();
  else if (scenario == "menu_vide") menu_vide();
  else if (scenario == "erreur") bande(ECRIRE_ERR);
  else if (scenario == "message") bande(ECRIRE_MSG);
  else if (scenario == "perso") perso();
  else if (scenario == "couleurs") couleurs();
  else if (scenario == "gotoxy") gotoxy();
  else if (scenario == "invite") invite();
  else if (scenario == "defilement") defilement();
  else if (scenario == "retour") retour();
  else if (scenario == "bord") bord();
  else if (scenario == "touches") touches();
  else if (scenario == "flux") flux();
  else if (scenario == "controles") controles(argc > 2 ? argv[2] : "");
  else if (scenario == "groupe_touche") groupe_touche();
  else if (scenario == "tout_de_suite") tout_de_suite();
  else if (scenario == "saisie") saisie();
  else if (scenario == "menu") menu(argc, argv);
  else if (scenario == "groupe_sortie") {
    groupe_ouvert("sortie");
    return 0;
  } else if (scenario == "groupe_signal") {
    groupe_ouvert("signal");
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 3;
  }
  else return 64;
  crt::READKEY();
  RESTAURER();
  return 0;
}
