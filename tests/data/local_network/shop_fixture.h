#pragma once
// The company of the shop-network tests.
#include "app/data/company.h"

inline Company shopCompany() {
  Company company;
  company.id = "42";
  company.name = "Boutique du port";
  return company;
}
