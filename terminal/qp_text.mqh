// Texts of the panel link: the fields of an order command and the numbers
// in them, and the numbers the records carry.
//
// Shared by the expert advisor and its native build: written in the part of
// the language that MQL4 and C++ have in common (scripts/check_mql_subset.sh).

#define QP_MAX_FIELDS 10

// An order command's text before its "$", cut at every ":".
struct QpFields
{
   string item[QP_MAX_FIELDS];
   int count;
   bool overflow;  // more pieces than QP_MAX_FIELDS
};

// The numbers of fields 2 and on.
struct QpNumbers
{
   double value[QP_MAX_FIELDS];
   int count;
};

void QpSplitFields(string text, QpFields &fields)
{
   fields.count = 0;
   fields.overflow = false;
   int start = 0;
   while(true)
   {
      int at = StringFind(text, ":", start);
      if(fields.count == QP_MAX_FIELDS)
      {
         fields.overflow = true;
         return;
      }
      if(at < 0)
      {
         fields.item[fields.count] = StringSubstr(text, start);
         fields.count++;
         return;
      }
      // MQL4 reads a length of 0 as "the rest": an empty field is written as such.
      fields.item[fields.count] = at > start ? StringSubstr(text, start, at - start) : "";
      fields.count++;
      start = at + 1;
   }
}

// A plain decimal number as the panel writes them: an optional "-", digits
// and at most one ".". Anything else (empty, "1e5", "0x1", "nan", a blank)
// is not one; nor is a number of more than 15 digits, which no price,
// volume or distance has.
bool QpReadNumber(string text, double &value)
{
   int length = StringLen(text);
   int i = 0;
   if(length > 0 && StringGetCharacter(text, 0) == '-')
      i = 1;
   int digits = 0;
   bool point = false;
   for(; i < length; i++)
   {
      ushort c = StringGetCharacter(text, i);
      if(c >= '0' && c <= '9')
         digits++;
      else if(c == '.' && !point)
         point = true;
      else
         return false;
   }
   if(digits == 0 || digits > 15)
      return false;
   value = StringToDouble(text);
   return true;
}

// Fields 2 to `expected` + 1 as numbers. False, with the reason in `problem`,
// when there are not exactly that many or one is not a number.
bool QpReadNumbers(QpFields &fields, int expected, QpNumbers &numbers, string &problem)
{
   numbers.count = 0;
   if(fields.count - 1 != expected)
   {
      problem = "refused: " + fields.item[0] + " takes " + IntegerToString(expected) + " numbers, not " +
                IntegerToString(fields.count - 1);
      return false;
   }
   for(int i = 1; i < fields.count; i++)
   {
      double value = 0;
      if(!QpReadNumber(fields.item[i], value))
      {
         problem = "refused: field " + IntegerToString(i + 1) + " (\"" + fields.item[i] + "\") is not a number";
         return false;
      }
      numbers.value[numbers.count] = value;
      numbers.count++;
   }
   return true;
}

// A number for a record or the journal, without a "-" on a zero.
string QpNumberText(double value, int decimals)
{
   double half = 0.5 * MathPow(10, -decimals);
   if(MathAbs(value) < half)
      value = 0;
   return DoubleToString(value, decimals);
}

// The text with every byte outside printable ASCII shown as "?", for the journal.
string QpPrintable(string text)
{
   string shown = "";
   int length = StringLen(text);
   for(int i = 0; i < length; i++)
   {
      ushort c = StringGetCharacter(text, i);
      if(c >= 32 && c < 127)
         shown = shown + StringSubstr(text, i, 1);
      else
         shown = shown + "?";
   }
   return shown;
}
