/*
 * Defines the sale hand-over values; they start empty or zero until the windows set them.
 */
#include "sales/SaleHandOver.h"

QString vipPhone;
Amount saleTotal;
Amount vipTotal;
int hotkeyOn = 0;
int saleClosed = 0;
