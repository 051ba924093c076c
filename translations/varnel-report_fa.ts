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
  list                 one row per connection (the default)
  daily, monthly, yearly
                       connections, time and bytes per period, oldest first

Logs:
  FILE...              the logs to read; without any, the current user&apos;s log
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

Output:
      --format FORMAT  text (the default), csv, json or openmetrics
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
  list                 یک سطر برای هر اتصال (پیش‌فرض)
  daily, monthly, yearly
                       اتصال‌ها، زمان و بایت‌های هر دوره، از قدیمی‌ترین

لاگ‌ها:
  FILE...              لاگ‌هایی که خوانده می‌شوند؛ بی آن‌ها، لاگ کاربر کنونی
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

خروجی:
      --format FORMAT  text (پیش‌فرض)، csv، json یا openmetrics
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
</context>
</TS>
