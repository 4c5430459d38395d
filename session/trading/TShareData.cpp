#include "session/trading/TShareData.h"

void TShareData::SetKlas(char letter) {
    klas = letter;
    is_object = letter == 'o';
    is_good = !is_object;
}
