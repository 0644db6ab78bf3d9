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
// A level's key is its price in whole points of the symbol's digits (a whole
// number in a double); texts are made only for the lines that go out, so a
// book event that changes one level formats one line.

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
   double points[QP_BOOK_LEVELS];  // the price in points: the level's key
   double volume[QP_BOOK_LEVELS];
};

// The ids one side holds.
struct QpIdSet
{
   int count;
   int id[QP_BOOK_LEVELS];
};

struct QpDepth
{
   int digits;
   double scale;  // 10 to the digits
   QpBookSide bids;
   QpBookSide asks;
   QpBookSide fresh;  // each reading's side
};

void QpDepthReset(QpDepth &depth, int digits)
{
   depth.digits = digits;
   depth.scale = MathPow(10, digits);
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

// The position of the level at `points` among the side's levels, or -1.
int QpFindLevel(QpBookSide &side, double points)
{
   for(int i = 0; i < side.count; i++)
   {
      if(side.points[i] == points)
         return i;
   }
   return -1;
}

// The smallest id above 0 that the set does not hold.
int QpFreeId(QpIdSet &side)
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

// The line that sets level `at` of `side`.
string QpLevelLine(QpDepth &depth, QpBookSide &side, int at, int which)
{
   return QpDepthLine(side.id[at], which, DoubleToString(side.points[at] / depth.scale, depth.digits),
                      QpVolumeText(side.volume[at]));
}

// The new levels of one side: the reading's levels of that side, volumes of
// one price (at the symbol's digits) added up, prices 0 or below and volumes
// 0 or below left out; of more than QP_BOOK_LEVELS, those nearest the other
// side.
void QpReadSide(QpBookLevels &levels, int which, double scale, QpBookSide &side)
{
   side.count = 0;
   for(int i = 0; i < levels.count; i++)
   {
      if(levels.side[i] != which || !(levels.price[i] > 0) || !(levels.volume[i] > 0))
         continue;
      double points = MathRound(levels.price[i] * scale);
      int found = QpFindLevel(side, points);
      if(found >= 0)
      {
         side.volume[found] += levels.volume[i];
         continue;
      }
      int at = side.count;
      if(side.count >= QP_BOOK_LEVELS)
      {
         // full: the level farthest from the other side (the lowest bid, the highest ask) makes room
         at = 0;
         for(int k = 1; k < side.count; k++)
         {
            if((which == 0 && side.points[k] < side.points[at]) || (which != 0 && side.points[k] > side.points[at]))
               at = k;
         }
         if((which == 0 && points < side.points[at]) || (which != 0 && points > side.points[at]))
            continue;
      }
      else
         side.count++;
      side.id[at] = 0;
      side.points[at] = points;
      side.volume[at] = levels.volume[i];
   }
}

// The changes of side `which` from `told` (what the panel was last told)
// to `fresh` (QpReadSide's, without ids), which gets the ids; `told` then
// holds what it is told. Removals first, so that an id freed by a level that
// went may go to a new level in the same text.
string QpSideChanges(QpDepth &depth, QpBookSide &told, QpBookSide &fresh, int which)
{
   string changes = "";
   QpIdSet kept;
   kept.count = 0;
   int was[QP_BOOK_LEVELS];  // of a level that stays: its place in `told`
   for(int i = 0; i < told.count; i++)
   {
      int found = QpFindLevel(fresh, told.points[i]);
      if(found < 0)
      {
         changes = changes + QpDepthLine(told.id[i], which, "0", "0");
         continue;
      }
      fresh.id[found] = told.id[i];
      was[found] = i;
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
         changes = changes + QpLevelLine(depth, fresh, j, which);
      }
      else if(told.volume[was[j]] != fresh.volume[j])
         changes = changes + QpLevelLine(depth, fresh, j, which);
   }
   for(int k = 0; k < fresh.count; k++)
   {
      told.id[k] = fresh.id[k];
      told.points[k] = fresh.points[k];
      told.volume[k] = fresh.volume[k];
   }
   told.count = fresh.count;
   return changes;
}

// The changes from what the panel was last told to `levels`, which becomes
// what it is told; empty when nothing changed.
string QpDepthChanges(QpDepth &depth, QpBookLevels &levels)
{
   QpReadSide(levels, 0, depth.scale, depth.fresh);
   string changes = QpSideChanges(depth, depth.bids, depth.fresh, 0);
   QpReadSide(levels, 1, depth.scale, depth.fresh);
   return changes + QpSideChanges(depth, depth.asks, depth.fresh, 1);
}
