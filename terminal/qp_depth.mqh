// The terminal's market book turned into the changes the panel's ladder
// needs: one entry per side and price level, its id stable while the level
// lasts (the smallest id free on its side when the level appears), a removal
// when the level goes, the volume as the terminal gives it. The changes are
// lines "id;side;price;volume" (side 0 bid, 1 ask; price and volume 0 remove
// the entry), the text the bridge's SendDepth takes; the bridge gives a new
// subscriber the whole book by itself.
//
// Each terminal's layer reads its own book into a QpBookLevels (MetaTrader
// 5: MarketBookGet), so this file needs no function of either terminal.

#define QP_BOOK_LEVELS 128  // per side: the levels nearest the other side; those beyond are left out
#define QP_BOOK_RECORDS 1024  // records of one reading, both sides; records beyond are left out

// One reading of the book, in the terminal's order.
struct QpBookLevels
{
   int count;
   int side[QP_BOOK_RECORDS];  // 0 bid (a buy order), 1 ask (a sell order)
   double price[QP_BOOK_RECORDS];
   double volume[QP_BOOK_RECORDS];
};

// One side's levels as the panel was last told them.
struct QpBookSide
{
   int count;
   int id[QP_BOOK_LEVELS];
   string price[QP_BOOK_LEVELS];  // with the symbol's digits: the level's key
   string volume[QP_BOOK_LEVELS];
};

struct QpDepth
{
   int digits;
   QpBookSide bids;
   QpBookSide asks;
};

void QpDepthReset(QpDepth &depth, int digits)
{
   depth.digits = digits;
   depth.bids.count = 0;
   depth.asks.count = 0;
}

void QpBookClear(QpBookLevels &levels)
{
   levels.count = 0;
}

// Adds one level of the terminal's book; false when the reading is full.
bool QpBookAdd(QpBookLevels &levels, int side, double price, double volume)
{
   if(levels.count >= QP_BOOK_RECORDS)
      return false;
   levels.side[levels.count] = side;
   levels.price[levels.count] = price;
   levels.volume[levels.count] = volume;
   levels.count++;
   return true;
}

// The volume as the shortest text of at most 8 decimals: "5", "0.25", "1000000".
string QpVolumeText(double volume)
{
   string text = DoubleToString(volume, 8);
   int length = StringLen(text);
   while(length > 0 && StringGetCharacter(text, length - 1) == '0')
      length--;
   if(length > 0 && StringGetCharacter(text, length - 1) == '.')
      length--;
   return StringSubstr(text, 0, length);
}

// The position of `price` among the side's levels, or -1.
int QpFindLevel(QpBookSide &side, string price)
{
   for(int i = 0; i < side.count; i++)
   {
      if(side.price[i] == price)
         return i;
   }
   return -1;
}

// The smallest id above 0 that no level of the side holds.
int QpFreeId(QpBookSide &side)
{
   int id = 1;
   bool taken = true;
   while(taken)
   {
      taken = false;
      for(int i = 0; i < side.count && !taken; i++)
      {
         if(side.id[i] == id)
            taken = true;
      }
      if(taken)
         id++;
   }
   return id;
}

string QpDepthLine(int id, int side, string price, string volume)
{
   return IntegerToString(id) + ";" + IntegerToString(side) + ";" + price + ";" + volume + "\n";
}

// The new levels of one side: the reading's levels of that side, volumes of
// one price added up, prices 0 or below and volumes 0 or below left out; of
// more than QP_BOOK_LEVELS, those nearest the other side.
void QpReadSide(QpBookLevels &levels, int which, int digits, QpBookSide &side)
{
   double volumes[QP_BOOK_LEVELS];
   double prices[QP_BOOK_LEVELS];
   side.count = 0;
   for(int i = 0; i < levels.count; i++)
   {
      if(levels.side[i] != which || !(levels.price[i] > 0) || !(levels.volume[i] > 0))
         continue;
      string price = DoubleToString(levels.price[i], digits);
      int found = QpFindLevel(side, price);
      if(found >= 0)
      {
         volumes[found] += levels.volume[i];
         continue;
      }
      int at = side.count;
      if(side.count >= QP_BOOK_LEVELS)
      {
         // full: the level farthest from the other side (the lowest bid, the highest ask) makes room
         at = 0;
         for(int k = 1; k < side.count; k++)
         {
            if((which == 0 && prices[k] < prices[at]) || (which != 0 && prices[k] > prices[at]))
               at = k;
         }
         if((which == 0 && levels.price[i] < prices[at]) || (which != 0 && levels.price[i] > prices[at]))
            continue;
      }
      else
         side.count++;
      side.id[at] = 0;
      side.price[at] = price;
      prices[at] = StringToDouble(price);
      volumes[at] = levels.volume[i];
   }
   for(int j = 0; j < side.count; j++)
      side.volume[j] = QpVolumeText(volumes[j]);
}

// The changes of side `which` from `told` (what the panel was last told)
// to `fresh` (QpReadSide's, without ids), which gets the ids and becomes
// what it is told. Removals first, so that an id freed by a level that went
// may go to a new level in the same text.
string QpSideChanges(QpBookSide &told, QpBookSide &fresh, int which)
{
   string changes = "";
   QpBookSide kept;
   kept.count = 0;
   for(int i = 0; i < told.count; i++)
   {
      int found = QpFindLevel(fresh, told.price[i]);
      if(found < 0)
      {
         changes = changes + QpDepthLine(told.id[i], which, "0", "0");
         continue;
      }
      fresh.id[found] = told.id[i];
      kept.id[kept.count] = told.id[i];
      kept.count++;
   }
   for(int j = 0; j < fresh.count; j++)
   {
      if(fresh.id[j] == 0)
      {
         fresh.id[j] = QpFreeId(kept);
         kept.id[kept.count] = fresh.id[j];
         kept.count++;
         changes = changes + QpDepthLine(fresh.id[j], which, fresh.price[j], fresh.volume[j]);
         continue;
      }
      int was = QpFindLevel(told, fresh.price[j]);
      if(told.volume[was] != fresh.volume[j])
         changes = changes + QpDepthLine(fresh.id[j], which, fresh.price[j], fresh.volume[j]);
   }
   told = fresh;
   return changes;
}

// The changes from what the panel was last told to `levels`, which becomes
// what it is told; empty when nothing changed.
string QpDepthChanges(QpDepth &depth, QpBookLevels &levels)
{
   QpBookSide fresh;
   QpReadSide(levels, 0, depth.digits, fresh);
   string changes = QpSideChanges(depth.bids, fresh, 0);
   QpReadSide(levels, 1, depth.digits, fresh);
   return changes + QpSideChanges(depth.asks, fresh, 1);
}
