/*
 * Each function builds its list on the first call and returns a reference to that same constant
 * list from then on, so a position can be used directly as the stored value.
 */
#include "app/data/payment_lists.h"

namespace payment_lists {

const QStringList& paymentModeLabels() {
  // Counting starts at 0, so "MonCash" is 3.
  static const QStringList labels = {"Espèces", "Assurance", "Carte",        "MonCash",
                                     "Chèque",  "Virement",  "Compte client"};
  return labels;
}
const QStringList& bankLabels() {
  static const QStringList labels = {"Choisir", "BRH", "UNIBANK", "BNC", "SOGEBANK", "CAPITAL BANK"};
  return labels;
}
const QStringList& insurerLabels() {
  static const QStringList labels = {"Choisir", "INASA", "AIC", "CONAM. OFATMA", "CAH", "UNI ASSURANCE"};
  return labels;
}
const QStringList& cardLabels() {
  static const QStringList labels = {"Choisir", "MASTER CARD", "VISA", "SOGECARTE", "UNICARTE"};
  return labels;
}

}  // namespace payment_lists
