#pragma once
// The lists that the sale and the finance screens share: the names of the
// seven payment modes and the bank, insurer and card choices. The service
// stores positions in these lists, so their order never changes.
#include <QStringList>

namespace payment_lists {

// Index = "payment_mode": "Espèces" (0) to "Compte client" (6).
const QStringList& paymentModeLabels();
// Index 0 is "Choisir" (none chosen) in the three lists below.
const QStringList& bankLabels();
const QStringList& insurerLabels();
const QStringList& cardLabels();

}  // namespace payment_lists
