<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR" sourcelanguage="en">
<context>
    <name>LogTable</name>
    <message>
        <source>Start Time</source>
        <translation>زمان شروع</translation>
    </message>
    <message>
        <source>Con. Name</source>
        <translation>نام اتصال</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>نام کاربری</translation>
    </message>
    <message>
        <source>Phone #</source>
        <translation>شمارهٔ تلفن</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>مدت</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>دریافتی</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>ارسالی</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>سرعت</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>دستگاه</translation>
    </message>
    <message>
        <source>Dev. Name</source>
        <translation>نام دستگاه</translation>
    </message>
</context>
<context>
    <name>ReportCommand</name>
    <message>
        <source>Log User</source>
        <translation>کاربر لاگ</translation>
    </message>
    <message>
        <source>Usage: varnel-report [VIEW] [OPTIONS] [FILE...]
Reports the connections of Varnel logs: one row per connection, or the usage
per day, month or year.

Views:
  list                 one row per connection (the default), written while the
                       logs are read; its columns take their widths from the
                       first 1,000 connections and cut a longer text with &quot;…&quot;
                       (numbers are never cut; csv and json keep every text)
  daily, monthly, yearly
                       connections, time and bytes per period, oldest first;
                       monthly adds the running month&apos;s projected end
                       (received and sent, at the pace of the month so far)

Logs:
  FILE...              the logs to read, - for standard input; without any, the
                       current user&apos;s log
      --all-users      every readable *.vrd in the log folder, with a user column

Periods:
      --hijri          days, months and years of the Solar Hijri calendar, for
                       the periods, --from, --to and the start column
      --billing-day N  monthly view: months start on day N (1-31), or on the
                       last day of a shorter month; named by the month they
                       start in

Filters (as Varscan&apos;s query; names ignore the case of the letters A-Z):
      --user TEXT          account user name
      --connection TEXT    connection name
      --phone TEXT         whole phone number
      --phone-prefix TEXT  beginning of the phone number (letter case counts)
      --device-type TEXT   device type
      --device-name TEXT   device name
      --from DATE          connections started on DATE or later (YYYY-MM-DD)
      --to DATE            connections started on DATE or earlier

Order (daily, monthly and yearly views):
      --sort KEY       the largest periods first by bytes (received and sent),
                       time or connections, instead of the oldest first
      --top N          only the first N periods of that order (by bytes unless
                       --sort says otherwise); the totals stay those of all
      --group WHAT     the periods apart per connection or user (the account
                       user name of each connection), with a column of it
                       The summaries keep one sum per period (and per name
                       with --group) in memory, never the connections.

Output:
      --format FORMAT  text (the default), csv, json or openmetrics
      --units UNITS    sizes in the text tables: iec (KiB, MiB: powers of 1024,
                       the default) or si (kB, MB: powers of 1000); the other
                       formats give bytes
      --png FILE       daily and monthly views: also draw the usage chart as a
                       PNG picture, without a display
      --width N, --height N
                       the picture&apos;s size in pixels (800 by 400)
  -h, --help           show this help and exit
      --version        show the version and exit

Exit status: 0 on success, 1 when a log could not be read (the others are
still reported), 2 for a bad option or value.
</source>
        <translation>کاربرد: varnel-report [VIEW] [OPTIONS] [FILE...]
گزارش اتصال‌های لاگ‌های وارنل: یک سطر برای هر اتصال، یا مصرف هر روز، ماه
یا سال.

نماها:
  list                 یک سطر برای هر اتصال (پیش‌فرض)، نوشته در همان حال که
                       لاگ‌ها خوانده می‌شوند؛ پهنای ستون‌ها از ۱٬۰۰۰ اتصال نخست
                       گرفته می‌شود و متن بلندتر با «…» کوتاه می‌شود (عددها
                       هرگز کوتاه نمی‌شوند؛ csv و json همهٔ متن را نگه می‌دارند)
  daily, monthly, yearly
                       اتصال‌ها، زمان و بایت‌های هر دوره، از قدیمی‌ترین؛
                       نمای ماهانه پایان پیش‌بینی‌شدهٔ ماه جاری را هم می‌دهد
                       (دریافتی و ارسالی، با آهنگ ماه تاکنون)

لاگ‌ها:
  FILE...              لاگ‌هایی که خوانده می‌شوند، - برای ورودی استاندارد؛ بی آن‌ها،
                       لاگ کاربر کنونی
      --all-users      هر پروندهٔ *.vrd خواندنی در پوشهٔ لاگ‌ها، با ستون کاربر

دوره‌ها:
      --hijri          روزها، ماه‌ها و سال‌های تقویم هجری خورشیدی، برای
                       دوره‌ها، --from، --to و ستون زمان شروع
      --billing-day N  نمای ماهانه: ماه‌ها از روز N (۱ تا ۳۱) آغاز می‌شوند، یا از
                       روز آخر ماهی کوتاه‌تر؛ هر دوره به نام ماهی است که
                       در آن آغاز می‌شود

پالایه‌ها (مانند پرس‌وجوی وارسکن؛ در نام‌ها کوچکی و بزرگی حروف A تا Z یکی است):
      --user TEXT          نام کاربری حساب
      --connection TEXT    نام اتصال
      --phone TEXT         شمارهٔ تلفن کامل
      --phone-prefix TEXT  آغاز شمارهٔ تلفن (کوچکی و بزرگی حروف مهم است)
      --device-type TEXT   نوع دستگاه
      --device-name TEXT   نام دستگاه
      --from DATE          اتصال‌هایی که در DATE یا پس از آن آغاز شده‌اند (YYYY-MM-DD)
      --to DATE            اتصال‌هایی که در DATE یا پیش از آن آغاز شده‌اند

ترتیب (نماهای روزانه، ماهانه و سالانه):
      --sort KEY       بزرگ‌ترین دوره‌ها نخست، بر پایهٔ bytes (دریافتی و ارسالی)،
                       time یا connections، به جای قدیمی‌ترین نخست
      --top N          تنها N دورهٔ نخست همان ترتیب (بر پایهٔ bytes مگر آنکه
                       --sort چیز دیگری بگوید)؛ جمع‌ها جمع همهٔ دوره‌ها می‌مانند
      --group WHAT     دوره‌ها جدا برای هر connection یا user (نام کاربری حساب
                       هر اتصال)، با ستونی از آن
                       گزارش‌های دوره‌ای برای هر دوره (و با --group برای هر
                       نام) یک جمع در حافظه نگه می‌دارند، هرگز خود اتصال‌ها را.

خروجی:
      --format FORMAT  text (پیش‌فرض)، csv، json یا openmetrics
      --units UNITS    اندازه‌ها در جدول‌های متنی: iec (KiB، MiB: توان‌های 1024،
                       پیش‌فرض) یا si (kB، MB: توان‌های 1000)؛ قالب‌های دیگر
                       بایت می‌دهند
      --png FILE       نماهای روزانه و ماهانه: نمودار مصرف را هم به‌صورت
                       تصویر PNG بکش، بی‌نیاز به نمایشگر
      --width N, --height N
                       اندازهٔ تصویر به پیکسل (۸۰۰ در ۴۰۰)
  -h, --help           نمایش این راهنما و خروج
      --version        نمایش نسخه و خروج

وضعیت خروج: ۰ در صورت موفقیت، ۱ وقتی لاگی خوانده نشد (بقیه باز هم
گزارش می‌شوند)، ۲ برای گزینه یا مقدار نادرست.
</translation>
    </message>
    <message>
        <source>Total: %1 connection</source>
        <translation>مجموع: %1 اتصال</translation>
    </message>
    <message>
        <source>Total: %1 connections</source>
        <translation>مجموع: %1 اتصال</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>دوره</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>اتصال‌ها</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>مدت</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>دریافتی</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>ارسالی</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>مجموع</translation>
    </message>
    <message>
        <source>%1 connection has a start that is no date and is left out of the periods.
</source>
        <translation>%1 اتصال زمان شروعی دارد که تاریخ نیست و در هیچ دوره‌ای شمرده نشد.
</translation>
    </message>
    <message>
        <source>%1 connections have a start that is no date and is left out of the periods.
</source>
        <translation>%1 اتصال زمان شروعی دارند که تاریخ نیست و در هیچ دوره‌ای شمرده نشدند.
</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>گزینهٔ ناشناخته &apos;%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; takes no value</source>
        <translation>گزینهٔ &apos;%1&apos; مقداری نمی‌پذیرد</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>گزینهٔ &apos;%1&apos; به یک مقدار نیاز دارد</translation>
    </message>
    <message>
        <source>unknown format &apos;%1&apos; (text, csv, json or openmetrics)</source>
        <translation>قالب ناشناخته &apos;%1&apos; (text، csv، json یا openmetrics)</translation>
    </message>
    <message>
        <source>the billing day must be a whole number from 1 to 31, not &apos;%1&apos;</source>
        <translation>روز صورت‌حساب باید عددی صحیح از ۱ تا ۳۱ باشد، نه &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--png needs a file name</source>
        <translation>‏--png به نام یک پرونده نیاز دارد</translation>
    </message>
    <message>
        <source>%1 must be a whole number of pixels from 100 to 10000, not &apos;%2&apos;</source>
        <translation>‏%1 باید عددی صحیح از ۱۰۰ تا ۱۰۰۰۰ پیکسل باشد، نه &apos;%2&apos;</translation>
    </message>
    <message>
        <source>--from &apos;%1&apos; is no Solar Hijri day YYYY-MM-DD</source>
        <translation>--from &apos;%1&apos; روز هجری شمسی به شکل YYYY-MM-DD نیست</translation>
    </message>
    <message>
        <source>--from &apos;%1&apos; is no Gregorian day YYYY-MM-DD</source>
        <translation>--from &apos;%1&apos; روز میلادی به شکل YYYY-MM-DD نیست</translation>
    </message>
    <message>
        <source>--to &apos;%1&apos; is no Solar Hijri day YYYY-MM-DD</source>
        <translation>--to &apos;%1&apos; روز هجری شمسی به شکل YYYY-MM-DD نیست</translation>
    </message>
    <message>
        <source>--to &apos;%1&apos; is no Gregorian day YYYY-MM-DD</source>
        <translation>--to &apos;%1&apos; روز میلادی به شکل YYYY-MM-DD نیست</translation>
    </message>
    <message>
        <source>--from &apos;%1&apos; is after --to &apos;%2&apos;</source>
        <translation>--from &apos;%1&apos; پس از --to &apos;%2&apos; است</translation>
    </message>
    <message>
        <source>--billing-day belongs to the monthly view</source>
        <translation>‏--billing-day تنها در نمای ماهانه به کار می‌رود</translation>
    </message>
    <message>
        <source>--format openmetrics counts per user and connection, without periods</source>
        <translation>‏--format openmetrics به ازای هر کاربر و اتصال می‌شمارد، بی‌دوره</translation>
    </message>
    <message>
        <source>--png draws the daily or the monthly view</source>
        <translation>‏--png نمای روزانه یا ماهانه را رسم می‌کند</translation>
    </message>
    <message>
        <source>--width and --height belong to --png</source>
        <translation>‏--width و --height تنها همراه --png به کار می‌روند</translation>
    </message>
    <message>
        <source>--all-users reads the log folder and takes no files</source>
        <translation>‏--all-users پوشهٔ لاگ‌ها را می‌خواند و پرونده‌ای نمی‌پذیرد</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>پروندهٔ معمولی نیست</translation>
    </message>
    <message>
        <source>not a log file (shorter than the 40-byte header)</source>
        <translation>پروندهٔ لاگ نیست (کوتاه‌تر از سرآیند ۴۰ بایتی)</translation>
    </message>
    <message>
        <source>the chart could not be written</source>
        <translation>نمودار نوشته نشد</translation>
    </message>
    <message>
        <source>cannot write the report: %1</source>
        <translation>گزارش نوشته نشد: %1</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>برای آگاهی بیشتر &apos;%1 --help&apos; را ببینید.</translation>
    </message>
    <message>
        <source>this varnel-report was built without charts; --png is not available</source>
        <translation>این varnel-report بدون نمودار ساخته شده است؛ ‏--png در دسترس نیست</translation>
    </message>
    <message>
        <source>skipped: a symbolic link</source>
        <translation>نادیده گرفته شد: پیوند نمادین است</translation>
    </message>
    <message>
        <source>skipped: %1</source>
        <translation>نادیده گرفته شد: %1</translation>
    </message>
    <message>
        <source>skipped: not a regular file</source>
        <translation>نادیده گرفته شد: فایل معمولی نیست</translation>
    </message>
    <message>
        <source>skipped: not owned by the user %1 or by root</source>
        <translation>نادیده گرفته شد: مالک آن کاربر %1 یا root نیست</translation>
    </message>
    <message>
        <source>standard input cannot be read</source>
        <translation>ورودی استاندارد خوانده نمی‌شود</translation>
    </message>
    <message>
        <source>unknown units &apos;%1&apos; (iec or si)</source>
        <translation>یکای ناشناخته «%1» (iec یا si)</translation>
    </message>
    <message>
        <source>unknown sort &apos;%1&apos; (bytes, time or connections)</source>
        <translation>ترتیب ناشناخته «%1» (bytes، time یا connections)</translation>
    </message>
    <message>
        <source>--top needs a whole number of periods, not &apos;%1&apos;</source>
        <translation>--top یک عدد درست از دوره‌ها می‌خواهد، نه «%1»</translation>
    </message>
    <message>
        <source>--top, --sort and --group belong to the daily, monthly and yearly views</source>
        <translation>--top، --sort و --group از آنِ نماهای روزانه، ماهانه و سالانه‌اند</translation>
    </message>
    <message>
        <source>unknown group &apos;%1&apos; (connection or user)</source>
        <translation>گروه ناشناخته «%1» (connection یا user)</translation>
    </message>
    <message>
        <source>User</source>
        <translation>کاربر</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>اتصال</translation>
    </message>
    <message>
        <source>Projected</source>
        <translation>پیش‌بینی‌شده</translation>
    </message>
    <message>
        <source>--png cannot draw: the chart module cannot be loaded: %1</source>
        <translation>‏--png نمی‌تواند نمودار بکشد: پیمانهٔ نمودار بار نشد: %1</translation>
    </message>
</context>
<context>
    <name>UsageChart</name>
    <message>
        <source>Received</source>
        <translation>دریافتی</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>ارسالی</translation>
    </message>
    <message>
        <source>Connected time</source>
        <translation>زمان اتصال</translation>
    </message>
    <message>
        <source>Bytes per month</source>
        <translation>بایت در هر ماه</translation>
    </message>
    <message>
        <source>Bytes per day</source>
        <translation>بایت در هر روز</translation>
    </message>
    <message>
        <source>Connected time per month</source>
        <translation>زمان اتصال در هر ماه</translation>
    </message>
    <message>
        <source>Connected time per day</source>
        <translation>زمان اتصال در هر روز</translation>
    </message>
    <message>
        <source>Solar Hijri calendar</source>
        <translation>تقویم هجری خورشیدی</translation>
    </message>
    <message>
        <source>Gregorian calendar</source>
        <translation>تقویم میلادی</translation>
    </message>
    <message>
        <source>%1, billing day %2</source>
        <translation>%1، روز صورت‌حساب %2</translation>
    </message>
    <message>
        <source>%1 days</source>
        <translation>%1 روز</translation>
    </message>
    <message>
        <source>%1 months</source>
        <translation>%1 ماه</translation>
    </message>
    <message>
        <source>%1 years</source>
        <translation>%1 سال</translation>
    </message>
    <message>
        <source> (%1 to %2: %3 of %4)</source>
        <translation> (%1 تا %2: %3 از %4)</translation>
    </message>
    <message>
        <source>Limit %1 (%2% used)</source>
        <translation>سقف %1 (%2% مصرف‌شده)</translation>
    </message>
    <message>
        <source>Jan</source>
        <translation>ژانویه</translation>
    </message>
    <message>
        <source>Feb</source>
        <translation>فوریه</translation>
    </message>
    <message>
        <source>Mar</source>
        <translation>مارس</translation>
    </message>
    <message>
        <source>Apr</source>
        <translation>آوریل</translation>
    </message>
    <message>
        <source>May</source>
        <translation>مه</translation>
    </message>
    <message>
        <source>Jun</source>
        <translation>ژوئن</translation>
    </message>
    <message>
        <source>Jul</source>
        <translation>ژوئیه</translation>
    </message>
    <message>
        <source>Aug</source>
        <translation>اوت</translation>
    </message>
    <message>
        <source>Sep</source>
        <translation>سپتامبر</translation>
    </message>
    <message>
        <source>Oct</source>
        <translation>اکتبر</translation>
    </message>
    <message>
        <source>Nov</source>
        <translation>نوامبر</translation>
    </message>
    <message>
        <source>Dec</source>
        <translation>دسامبر</translation>
    </message>
    <message>
        <source>Projected received</source>
        <translation>دریافتی پیش‌بینی‌شده</translation>
    </message>
    <message>
        <source>Projected total</source>
        <translation>مجموع پیش‌بینی‌شده</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1، %2</translation>
    </message>
</context>
</TS>
