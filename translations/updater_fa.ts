<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR" sourcelanguage="en">
<context>
    <name>QGuiApplication</name>
    <message>
        <source>QT_LAYOUT_DIRECTION</source>
        <translation>RTL</translation>
    </message>
</context>
<context>
    <name>TUpdateForm</name>
    <message>
        <source>Applying Update ...</source>
        <translation>در حال اعمال به‌روزرسانی...</translation>
    </message>
    <message>
        <source>Update Failed.</source>
        <translation>به‌روزرسانی ناموفق بود.</translation>
    </message>
    <message>
        <source>Update Successful.</source>
        <translation>به‌روزرسانی با موفقیت انجام شد.</translation>
    </message>
    <message>
        <source>Cannot apply update file : </source>
        <translation>اعمال این پروندهٔ به‌روزرسانی ممکن نیست: </translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;بستن</translation>
    </message>
    <message>
        <source>Downloading file %1 of %2 ...</source>
        <translation>در حال دریافت پروندهٔ %1 از %2...</translation>
    </message>
    <message>
        <source>IE is not available.</source>
        <translation>مرورگر IE در دسترس نیست.</translation>
    </message>
    <message>
        <source>Internet Connection is not available.</source>
        <translation>اتصال اینترنت در دسترس نیست.</translation>
    </message>
    <message>
        <source>There is a new product version would you like to download it?</source>
        <translation>نسخهٔ تازه‌ای از محصول آمده است؛ آیا می‌خواهید آن را دریافت کنید؟</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>هشدار</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>تأیید</translation>
    </message>
    <message>
        <source>Click Check for Update</source>
        <translation>روی «به‌روزرسانی» کلیک کنید</translation>
    </message>
    <message>
        <source>Overal Progress:</source>
        <translation>پیشرفت کل:</translation>
    </message>
    <message>
        <source>Check for &amp;Update</source>
        <translation>&amp;به‌روزرسانی</translation>
    </message>
    <message>
        <source>Checking for update...</source>
        <translation>در حال جست‌وجوی به‌روزرسانی...</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;انصراف</translation>
    </message>
    <message>
        <source>Downloading ...</source>
        <translation>در حال دریافت...</translation>
    </message>
    <message>
        <source>Varnel Update</source>
        <translation>به‌روزرسانی وارنل</translation>
    </message>
    <message>
        <source>Only One Instance of Updater Could be Run.</source>
        <translation>تنها یک نمونه از به‌روزرسان می‌تواند اجرا شود.</translation>
    </message>
    <message>
        <source>Your Application is Up-to-date.</source>
        <translation>برنامهٔ شما به‌روز است.</translation>
    </message>
    <message>
        <source>Are You Sure To Stop Update Process?</source>
        <translation>آیا مطمئنید که می‌خواهید به‌روزرسانی را متوقف کنید؟</translation>
    </message>
    <message>
        <source>The update information could not be verified.</source>
        <translation>درستی اطلاعات به‌روزرسانی تأیید نشد.</translation>
    </message>
    <message>
        <source>Updates for this installation come from the system&apos;s package manager.</source>
        <translation>به‌روزرسانی‌های این نصب از مدیر بسته‌های سیستم می‌آیند.</translation>
    </message>
    <message>
        <source>Updates for this installation need its setup program or an administrator.</source>
        <translation>به‌روزرسانی این نصب به برنامه‌ی نصب آن یا مدیر سیستم نیاز دارد.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; یک عدد صحیح معتبر نیست</translation>
    </message>
    <message>
        <source>This Updater was built without an update key, so it applies no updates.</source>
        <translation>این به‌روزرسان بدون کلید به‌روزرسانی ساخته شده است و هیچ به‌روزرسانی‌ای را اعمال نمی‌کند.</translation>
    </message>
    <message>
        <source>The update information is older than the one this computer already used.</source>
        <translation>اطلاعات به‌روزرسانی قدیمی‌تر از اطلاعاتی است که این رایانه پیش‌تر به کار برده است.</translation>
    </message>
    <message>
        <source>The update information has expired.</source>
        <translation>اعتبار اطلاعات به‌روزرسانی به پایان رسیده است.</translation>
    </message>
    <message>
        <source>The update server&apos;s certificate could not be verified.</source>
        <translation>گواهی سرور به‌روزرسانی تأیید نشد.</translation>
    </message>
</context>
</TS>
