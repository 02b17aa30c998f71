// The rows of the managed store's return-code table, in ascending code order.
//
// X-macro list: each user defines MDS_ERR_ROW(code, name, text) and expands
// MDS_ERR_ROWS. Texts keep every blank they have (42 has two inside, 314,
// 321 to 326 and 400 end with one).
// Texts for codes that none of the services returns yet follow the pattern
// of their neighbours.
#pragma once

// clang-format off
#define MDS_ERR_ROWS(MDS_ERR_ROW) \
  MDS_ERR_ROW(   -1, MDS_RET_FAIL,            "Illogical general failure") \
  MDS_ERR_ROW(    0, MDS_RET_OK,              "Request succeeded") \
  MDS_ERR_ROW(    1, MDS_RET_WARN,            "Request succeeded with warning") \
  MDS_ERR_ROW(   10, MDS_RET_IVL_REF,         "Required Handle missing") \
  MDS_ERR_ROW(   11, MDS_RET_IVL_EHR,         "Error Handle missing or Bad FMTID") \
  MDS_ERR_ROW(   12, MDS_RET_IVL_HDL,         "Required Handle bad FMTID") \
  MDS_ERR_ROW(   13, MDS_RET_IVL_URI,         "Instance URI NULL or Bad length") \
  MDS_ERR_ROW(   14, MDS_RET_IVL_URIEMP,      "URI empty after blank trim") \
  MDS_ERR_ROW(   15, MDS_RET_IVL_URIREQ,      "URI required property missing") \
  MDS_ERR_ROW(   16, MDS_RET_IVL_URIFMT,      "URI property format error") \
  MDS_ERR_ROW(   17, MDS_RET_IVL_URIPIM,      "URI property missing PREREQ") \
  MDS_ERR_ROW(   18, MDS_RET_IVL_URINIM,      "URI property conflict") \
  MDS_ERR_ROW(   19, MDS_RET_IVL_SHRVIOL,     "Trying to SHR a PRV instance") \
  MDS_ERR_ROW(   20, MDS_RET_IVL_SHRMAX,      "Maximum SHR ref active") \
  MDS_ERR_ROW(   21, MDS_RET_IVL_SECFMT,      "not valid for FMT=SECURED") \
  MDS_ERR_ROW(   31, MDS_RET_SPIDSCFMID,      "SPI DSC FMID invalid") \
  MDS_ERR_ROW(   32, MDS_RET_SPITOKIVL,       "Opaque Token is invalid") \
  MDS_ERR_ROW(   33, MDS_RET_SPITOKMAX,       "Maximum Tokens for class") \
  MDS_ERR_ROW(   34, MDS_RET_SPITOKCLS,       "Opaqueed Token has invalid Class") \
  MDS_ERR_ROW(   35, MDS_RET_SPITOKSEQ,       "Token sequence error") \
  MDS_ERR_ROW(   40, MDS_RET_SPIHOBHEAD,      "Heap Token") \
  MDS_ERR_ROW(   41, MDS_RET_SPIHOBFMID,      "Heap FMID invalid") \
  MDS_ERR_ROW(   42, MDS_RET_SPIHOBSIZE,      "Must be in  range 1..1024") \
  MDS_ERR_ROW(   43, MDS_RET_SPIHOBELEN,      "Element len") \
  MDS_ERR_ROW(   44, MDS_RET_SPIHOBEPTR,      "Element ptr") \
  MDS_ERR_ROW(   45, MDS_RET_SPIHOBEOFF,      "Element Set offset") \
  MDS_ERR_ROW(   46, MDS_RET_SPIHOBECNT,      "Element Set count") \
  MDS_ERR_ROW(   50, MDS_RET_SPIEDSIMPL,      "Unknown VUM EDS implementation") \
  MDS_ERR_ROW(   51, MDS_RET_SPISPSMTOK,      "Max SPS Tokens exceeded") \
  MDS_ERR_ROW(   52, MDS_RET_SPISPSILEX,      "Invalid Lexical Tokens") \
  MDS_ERR_ROW(   53, MDS_RET_SPISPSMPRN,      "Max nested PARENs") \
  MDS_ERR_ROW(   54, MDS_RET_SPISPSNPRN,      "Matching PARENs") \
  MDS_ERR_ROW(   55, MDS_RET_SPISPSNVRB,      "No valid SQL VERB") \
  MDS_ERR_ROW(   56, MDS_RET_SPISPSSSYN,      "SELECT Syntax") \
  MDS_ERR_ROW(   57, MDS_RET_SPISPSISYN,      "INSERT Syntax") \
  MDS_ERR_ROW(   58, MDS_RET_SPISPSUSYN,      "UPDATE Syntax") \
  MDS_ERR_ROW(   59, MDS_RET_SPISPSDSYN,      "DELETE Syntax") \
  MDS_ERR_ROW(   70, MDS_RET_SPIICUSERR,      "ICU4C Service failure") \
  MDS_ERR_ROW(   71, MDS_RET_SPIICUBADUTF,    "ICU4C stop on bad UTF-16") \
  MDS_ERR_ROW(   72, MDS_RET_SPIICUBADMBD,    "ICU4C stop on bad MBDS") \
  MDS_ERR_ROW(   73, MDS_RET_SPIICUPARMT,     "TO Parameters incorrect") \
  MDS_ERR_ROW(   74, MDS_RET_SPIICUPARMF,     "FROM Parameters incorrect") \
  MDS_ERR_ROW(   75, MDS_RET_SPIICUCSNAME,    "Bad Character Set name") \
  MDS_ERR_ROW(   80, MDS_RET_SPIJSECBAD,      "SPI JavaSection invalid or damaged") \
  MDS_ERR_ROW(   81, MDS_RET_SPIJNIEXCP,      "JNI indicates JAVA Exception Pending") \
  MDS_ERR_ROW(   82, MDS_RET_SPINTVMAXLEN,    "Maximum Native String length error") \
  MDS_ERR_ROW(   90, MDS_RET_CTLGIDR,         "Read IdrRec") \
  MDS_ERR_ROW(   91, MDS_RET_CTLWIDR,         "Write IdrRec") \
  MDS_ERR_ROW(   92, MDS_RET_CTLGMDL,         "Read MdlRec") \
  MDS_ERR_ROW(   93, MDS_RET_CTLWMDL,         "Write MdlRec") \
  MDS_ERR_ROW(   94, MDS_RET_CTLZLIBDI,       "BDS ZLIB deflate init") \
  MDS_ERR_ROW(   95, MDS_RET_CTLZLIBDE,       "BDS ZLIB deflate proc") \
  MDS_ERR_ROW(   96, MDS_RET_CTLZLIBDT,       "BDS ZLIB deflate term") \
  MDS_ERR_ROW(   97, MDS_RET_CTLZLIBII,       "BDS ZLIB inflate init") \
  MDS_ERR_ROW(   98, MDS_RET_CTLZLIBIE,       "BDS ZLIB inflate proc") \
  MDS_ERR_ROW(   99, MDS_RET_CTLZLIBIT,       "BDS ZLIB inflate term") \
  MDS_ERR_ROW(  120, MDS_RET_SPCSEQNVL,       "SEQ DB File not available") \
  MDS_ERR_ROW(  121, MDS_RET_SPCSEQFULL,      "SEQ is full") \
  MDS_ERR_ROW(  122, MDS_RET_SPCTXNACT,       "SPC_TXN already Active") \
  MDS_ERR_ROW(  123, MDS_RET_SPCTXNPAR,       "SPC_TXN parent Not Active") \
  MDS_ERR_ROW(  124, MDS_RET_SPCTXNEMP,       "SPC_TXN is not Active") \
  MDS_ERR_ROW(  125, MDS_RET_SPCLCKHLD,       "SPC_LOCKREQ is already in use") \
  MDS_ERR_ROW(  126, MDS_RET_SPCLCKEMP,       "SPC_LOCKREQ has no held lock") \
  MDS_ERR_ROW(  130, MDS_RET_DIRACTL,         "Acquire CTLFMT") \
  MDS_ERR_ROW(  131, MDS_RET_DIRAMTA,         "Acquire MTAFMT") \
  MDS_ERR_ROW(  132, MDS_RET_DIRAMTV,         "Acquire MTVFMT") \
  MDS_ERR_ROW(  133, MDS_RET_DIRACTN,         "Acquire CTNFMT") \
  MDS_ERR_ROW(  134, MDS_RET_DIRACTS,         "Acquire CTSFMT") \
  MDS_ERR_ROW(  135, MDS_RET_DIRAHTS,         "Acquire HTSFMT") \
  MDS_ERR_ROW(  136, MDS_RET_DIRAEDN,         "Acquire EDNFMT") \
  MDS_ERR_ROW(  137, MDS_RET_DIRAEDT,         "Acquire EDTFMT") \
  MDS_ERR_ROW(  138, MDS_RET_DIRAASC,         "Acquire ASCFMT") \
  MDS_ERR_ROW(  139, MDS_RET_DIRATSG,         "Acquire TSGFMT") \
  MDS_ERR_ROW(  140, MDS_RET_DIRRCTL,         "Release CTLFMT") \
  MDS_ERR_ROW(  141, MDS_RET_DIRRMTA,         "Release MTAFMT") \
  MDS_ERR_ROW(  142, MDS_RET_DIRRMTV,         "Release MTVFMT") \
  MDS_ERR_ROW(  143, MDS_RET_DIRRCTN,         "Release CTNFMT") \
  MDS_ERR_ROW(  144, MDS_RET_DIRRCTS,         "Release CTSFMT") \
  MDS_ERR_ROW(  145, MDS_RET_DIRRHTS,         "Release HTSFMT") \
  MDS_ERR_ROW(  146, MDS_RET_DIRREDN,         "Release EDNFMT") \
  MDS_ERR_ROW(  147, MDS_RET_DIRREDT,         "Release EDTFMT") \
  MDS_ERR_ROW(  148, MDS_RET_DIRRASC,         "Release ASCFMT") \
  MDS_ERR_ROW(  149, MDS_RET_DIRRTSG,         "Release TSGFMT") \
  MDS_ERR_ROW(  150, MDS_RET_DIRGDEF,         "Read DirEle") \
  MDS_ERR_ROW(  151, MDS_RET_DIRWDEF,         "Write DirEle") \
  MDS_ERR_ROW(  152, MDS_RET_DIRZLIBDI,       "DIR ZLIB deflate init") \
  MDS_ERR_ROW(  153, MDS_RET_DIRZLIBDE,       "DIR ZLIB deflate proc") \
  MDS_ERR_ROW(  154, MDS_RET_DIRZLIBDT,       "DIR ZLIB deflate term") \
  MDS_ERR_ROW(  155, MDS_RET_DIRZLIBII,       "DIR ZLIB inflate init") \
  MDS_ERR_ROW(  156, MDS_RET_DIRZLIBIE,       "DIR ZLIB inflate proc") \
  MDS_ERR_ROW(  157, MDS_RET_DIRZLIBIT,       "DIR ZLIB inflate term") \
  MDS_ERR_ROW(  200, MDS_RET_ADMACTSESADM,    "Session or AdminReq active") \
  MDS_ERR_ROW(  201, MDS_RET_ADMDSCATI,       "Invalid DS Category") \
  MDS_ERR_ROW(  202, MDS_RET_ADMDSTYPEI,      "Invalid DS Category Type") \
  MDS_ERR_ROW(  203, MDS_RET_ADMDSVERI,       "Invalid DS Product Version") \
  MDS_ERR_ROW(  204, MDS_RET_ADMLOCILL,       "Invalid Location Length") \
  MDS_ERR_ROW(  205, MDS_RET_ADMLOCITXT,      "Invalid Location name") \
  MDS_ERR_ROW(  206, MDS_RET_ADMDSCATNI,      "DS Category not implemented") \
  MDS_ERR_ROW(  207, MDS_RET_ADMDSTYPENI,     "DS Type In Category not implemented") \
  MDS_ERR_ROW(  210, MDS_RET_ADMCTNINAME,     "Invalid Container Name") \
  MDS_ERR_ROW(  211, MDS_RET_ADMCTNILL,       "Invalid Container Name length") \
  MDS_ERR_ROW(  212, MDS_RET_ADMCTNINCRE,     "Create Container same name active") \
  MDS_ERR_ROW(  213, MDS_RET_ADMCTNEXIST,     "Container name exists") \
  MDS_ERR_ROW(  214, MDS_RET_ADMCTNINFND,     "Container instance not found") \
  MDS_ERR_ROW(  220, MDS_RET_ADMTBLICID,      "Invalid Schema Name") \
  MDS_ERR_ROW(  221, MDS_RET_ADMTBLILLCID,    "Invalid Schema Name length") \
  MDS_ERR_ROW(  222, MDS_RET_ADMTBLINAME,     "Invalid Table Name") \
  MDS_ERR_ROW(  223, MDS_RET_ADMTBLILLTBL,    "Invalid Table Name length") \
  MDS_ERR_ROW(  224, MDS_RET_ADMTBLIVER,      "Invalid Table version") \
  MDS_ERR_ROW(  225, MDS_RET_ADMTBLICOL,      "Invalid Column Name") \
  MDS_ERR_ROW(  226, MDS_RET_ADMTBLILLCOL,    "Invalid Column Name length") \
  MDS_ERR_ROW(  227, MDS_RET_ADMTBLINDT,      "Invalid Native Datatype Name") \
  MDS_ERR_ROW(  228, MDS_RET_ADMTBLILLNDT,    "Invalid Native DataType Name length") \
  MDS_ERR_ROW(  229, MDS_RET_ADMTBLICHR,      "Invalid Character Set Name") \
  MDS_ERR_ROW(  230, MDS_RET_ADMTBLILLCHR,    "Invalid Character Set Name length") \
  MDS_ERR_ROW(  231, MDS_RET_ADMTBLICLL,      "Invalid Collation Set Name") \
  MDS_ERR_ROW(  232, MDS_RET_ADMTBLILLCLL,    "Invalid Collation Set Name length") \
  MDS_ERR_ROW(  233, MDS_RET_ADMTBLINCRE,     "Create Table same name active") \
  MDS_ERR_ROW(  234, MDS_RET_ADMTBLEXIST,     "Table name exists") \
  MDS_ERR_ROW(  235, MDS_RET_ADMTBLINFND,     "Table instance not found") \
  MDS_ERR_ROW(  236, MDS_RET_ADMTBLNOCOL,     "No columns specified") \
  MDS_ERR_ROW(  237, MDS_RET_ADMTBLMAXCOL,    "Maximum columns exceeded") \
  MDS_ERR_ROW(  238, MDS_RET_ADMTBLCOLSEQ,    "Column Sequence error") \
  MDS_ERR_ROW(  239, MDS_RET_ADMTBLCOLLEN,    "Value length error") \
  MDS_ERR_ROW(  240, MDS_RET_ADMTBLNDTLEN,    "Native Type length fails MIN-MAX range") \
  MDS_ERR_ROW(  241, MDS_RET_ADMTBLCOLP,      "Invalid Column Precision") \
  MDS_ERR_ROW(  242, MDS_RET_ADMTBLCOLQ,      "Invalid Column Scale") \
  MDS_ERR_ROW(  243, MDS_RET_ADMTBLMAXROW,    "Maximum row size exceeded") \
  MDS_ERR_ROW(  250, MDS_RET_ADMPKDINAME,     "Invalid Primary Key Name") \
  MDS_ERR_ROW(  251, MDS_RET_ADMPKDILL,       "Invalid Primary Key Name length") \
  MDS_ERR_ROW(  252, MDS_RET_ADMPKDINCRE,     "Create Primary Key same name active") \
  MDS_ERR_ROW(  253, MDS_RET_ADMPKDEXIST,     "Primary Key already exists") \
  MDS_ERR_ROW(  254, MDS_RET_ADMPKDINFND,     "Table has no Primary Key") \
  MDS_ERR_ROW(  255, MDS_RET_ADMPKDNOCOL,     "No columns specified") \
  MDS_ERR_ROW(  256, MDS_RET_ADMPKDMAXCOL,    "Maximum columns exceeded") \
  MDS_ERR_ROW(  257, MDS_RET_ADMPKDCOLSEQ,    "Column Sequence error") \
  MDS_ERR_ROW(  258, MDS_RET_ADMPKDIDTYPE,    "Invalid datatype for key") \
  MDS_ERR_ROW(  259, MDS_RET_ADMPKDMAXROW,    "Maximum row size exceeded") \
  MDS_ERR_ROW(  260, MDS_RET_ADMPKDNONULL,    "Nullable Column invalid") \
  MDS_ERR_ROW(  270, MDS_RET_ADMIDXINAME,     "Invalid Index Name") \
  MDS_ERR_ROW(  271, MDS_RET_ADMIDXILL,       "Invalid Index Name length") \
  MDS_ERR_ROW(  272, MDS_RET_ADMIDXINCRE,     "Create Index same name active") \
  MDS_ERR_ROW(  273, MDS_RET_ADMIDXEXIST,     "Index name exists") \
  MDS_ERR_ROW(  274, MDS_RET_ADMIDXINFND,     "Index instance not found") \
  MDS_ERR_ROW(  275, MDS_RET_ADMIDXNOCOL,     "No columns specified") \
  MDS_ERR_ROW(  276, MDS_RET_ADMIDXMAXCOL,    "Maximum columns exceeded") \
  MDS_ERR_ROW(  277, MDS_RET_ADMIDXCOLSEQ,    "Column Sequence error") \
  MDS_ERR_ROW(  278, MDS_RET_ADMIDXIDTYPE,    "Invalid datatype for key") \
  MDS_ERR_ROW(  279, MDS_RET_ADMIDXMAXROW,    "Maximum row size exceeded") \
  MDS_ERR_ROW(  280, MDS_RET_ADMIDXMAXIDX,    "Maximum indexs exceeded") \
  MDS_ERR_ROW(  281, MDS_RET_ADMIDXDUPCOL,    "Duplicate ColSeq set") \
  MDS_ERR_ROW(  290, MDS_RET_ADMCTSINCRE,     "Create Ctn Table Set active") \
  MDS_ERR_ROW(  291, MDS_RET_ADMCTSEXIST,     "Ctn Table Set exists") \
  MDS_ERR_ROW(  292, MDS_RET_ADMCTSINFND,     "Ctn Table Set not found") \
  MDS_ERR_ROW(  293, MDS_RET_ADMCTSTBLMAX,    "Table assignment array FULL") \
  MDS_ERR_ROW(  300, MDS_RET_SESADMSESACT,    "Admin or Session Start active") \
  MDS_ERR_ROW(  301, MDS_RET_SESNOTACTV,      "Session not active") \
  MDS_ERR_ROW(  302, MDS_RET_SESBUSY,         "Referenced Descriptor is Busy") \
  MDS_ERR_ROW(  303, MDS_RET_SESMAXSES,       "Maximum Sessions open") \
  MDS_ERR_ROW(  305, MDS_RET_SESMAXSTMT,      "Maximum Session STMT acquired") \
  MDS_ERR_ROW(  306, MDS_RET_SESMAXQUERY,     "Maximum Session QUERY acquired") \
  MDS_ERR_ROW(  307, MDS_RET_SESMAXLOB,       "Maximum Session LOB acquired") \
  MDS_ERR_ROW(  308, MDS_RET_SESMAXCTS,       "Maximum CtnTblSet Parts open") \
  MDS_ERR_ROW(  309, MDS_RET_SESLOBSTATE,     "LOB State Check") \
  MDS_ERR_ROW(  310, MDS_RET_SESLOBREF,       "Invalid LOBL_DESC reference") \
  MDS_ERR_ROW(  311, MDS_RET_SESLOBCOL,       "Invalid LOB Column") \
  MDS_ERR_ROW(  312, MDS_RET_SESLOBNOUPD,     "LOB is Query acquired ReadOnly") \
  MDS_ERR_ROW(  313, MDS_RET_SESLOBMSIZE,     "LOB Write would exceed max size") \
  MDS_ERR_ROW(  314, MDS_RET_SESLOBACTION,    "LOB Control Action invalid ") \
  MDS_ERR_ROW(  315, MDS_RET_SESACTVTXN,      "Transaction already active") \
  MDS_ERR_ROW(  316, MDS_RET_SESNOTXN,        "No Transaction active") \
  MDS_ERR_ROW(  317, MDS_RET_SESTXNQRYACT,    "Transaction end with Query active") \
  MDS_ERR_ROW(  318, MDS_RET_SESOPENQRY,      "Query already Open") \
  MDS_ERR_ROW(  319, MDS_RET_SESNOQRY,        "No Query active") \
  MDS_ERR_ROW(  320, MDS_RET_SESQRYREAD,      "ReadOnly Query no UPD or DEL") \
  MDS_ERR_ROW(  321, MDS_RET_SESZLIBDINI,     "CTS ZLIB deflate init ") \
  MDS_ERR_ROW(  322, MDS_RET_SESZLIBDERR,     "CTS ZLIB deflate proc ") \
  MDS_ERR_ROW(  323, MDS_RET_SESZLIBDTRM,     "CTS ZLIB deflate term ") \
  MDS_ERR_ROW(  324, MDS_RET_SESZLIBIINI,     "CTS ZLIB inflate init ") \
  MDS_ERR_ROW(  325, MDS_RET_SESZLIBIERR,     "CTS ZLIB inflate proc ") \
  MDS_ERR_ROW(  326, MDS_RET_SESZLIBITRM,     "CTS ZLIB inflate term ") \
  MDS_ERR_ROW(  327, MDS_RET_SESVARYLEN,      "Vary Value length exceeds ColMax") \
  MDS_ERR_ROW(  328, MDS_RET_SESNOCTSPKD,     "UPD/DEL requires CTS have PKD") \
  MDS_ERR_ROW(  400, MDS_RET_IMGCVTACTION,    "Convert Action invalid ") \
  MDS_ERR_ROW(  401, MDS_RET_IMGCVTMODEIVL,   "Convert Mode invalid") \
  MDS_ERR_ROW(  402, MDS_RET_IMGCVTVUMCATIVL, "Convert Vum Category invalid") \
  MDS_ERR_ROW(  403, MDS_RET_IMGCVTVUMADTIVL, "Convert Vum ADT invalid") \
  MDS_ERR_ROW(  404, MDS_RET_IMGCVTUFLOW,     "Convert Numeric underflow") \
  MDS_ERR_ROW(  405, MDS_RET_IMGCVTOFLOW,     "Convert Numeric overflow") \
  MDS_ERR_ROW(  406, MDS_RET_IMGCVTINEXACT,   "Convert Numeric inexact") \
  MDS_ERR_ROW(  407, MDS_RET_IMGCVTFORMAT,    "Convert Format invalid") \
  MDS_ERR_ROW(  408, MDS_RET_IMGCVTNTOUSIGN,  "Convert Negative to Unsigned") \
  MDS_ERR_ROW(  440, MDS_RET_IMGSMVALBND,     "Signed Magnitude bounds") \
  MDS_ERR_ROW(  441, MDS_RET_IMGSDVALBND,     "Signed Decimal bounds") \
  MDS_ERR_ROW(  442, MDS_RET_IMGSDSTRLEN,     "Signed Decimal String size") \
  MDS_ERR_ROW(  443, MDS_RET_IMGSDSTRVAL,     "Signed Decimal String value") \
  MDS_ERR_ROW(  450, MDS_RET_IMGENCMAXROW,    "Encoded Maximum row size exceeded") \
  MDS_ERR_ROW(  451, MDS_RET_IMGPKDKEYDUP,    "Primary Key value already Exists") \
  MDS_ERR_ROW(  452, MDS_RET_IMGIDXKEYDUP,    "Unique Index value already Exists") \
  MDS_ERR_ROW(  453, MDS_RET_IMGPKDKEYCHG,    "Update changes Primary Key value") \
  MDS_ERR_ROW(  500, MDS_RET_RRSOINVL,        "Operator invalid") \
  MDS_ERR_ROW(  501, MDS_RET_RRSOSMDS,        "MDS Source Operator invalid") \
  MDS_ERR_ROW(  502, MDS_RET_RRSOSEDS,        "EDS Source Operator invalid") \
  MDS_ERR_ROW(  503, MDS_RET_RRSOTMDS,        "MDS Target Operator invalid") \
  MDS_ERR_ROW(  504, MDS_RET_RRSOTEDS,        "EDSTarget Operator invalid") \
  MDS_ERR_ROW(  505, MDS_RET_RRSMINVL,        "Modifier invalid") \
  MDS_ERR_ROW(  506, MDS_RET_RRSMCFLT,        "Modifiers PKD and SEL conflict") \
  MDS_ERR_ROW(  507, MDS_RET_RRSMSMDS,        "MDS Source Modifier invalid") \
  MDS_ERR_ROW(  508, MDS_RET_RRSMSEDS,        "EDS Source Modifier invalid") \
  MDS_ERR_ROW(  509, MDS_RET_RRSMTMDS,        "MDS Target Modifier invalid") \
  MDS_ERR_ROW(  510, MDS_RET_RRSMTEDS,        "EDS Target Modifier invalid") \
  MDS_ERR_ROW(  511, MDS_RET_RRSMPNCP,        "Modifier=PKD CTS has no PKD") \
  MDS_ERR_ROW(  512, MDS_RET_RRSMPMUD,        "MDS UPD/DEL requires Mod=PKD") \
  MDS_ERR_ROW(  513, MDS_RET_RRSPREPSRC,      "Source half-session already prepared") \
  MDS_ERR_ROW(  514, MDS_RET_RRSPREPTAR,      "Target half-session already prepared") \
  MDS_ERR_ROW(  515, MDS_RET_RRSPREPCHL,      "Channel already prepared") \
  MDS_ERR_ROW(  800, MDS_RET_SYS_MALLOC,      "CRT malloc") \
  MDS_ERR_ROW(  801, MDS_RET_SYS_STGOVRFLW,   "Storage Extent exceeded") \
  MDS_ERR_ROW(  802, MDS_RET_EOS_FUNCERR,     "KyoEos OpSys Error") \
  MDS_ERR_ROW(  803, MDS_RET_EOS_BUFOVRFLW,   "KyoEos Buffer Too Small") \
  MDS_ERR_ROW( 1000, MDS_RET_SSM_ENVCRE,      "ENV create") \
  MDS_ERR_ROW( 1001, MDS_RET_SSM_ENCEPW,      "ENV set_encrypt") \
  MDS_ERR_ROW( 1002, MDS_RET_SSM_SETFLG,      "ENV set_flags") \
  MDS_ERR_ROW( 1003, MDS_RET_SSM_MTXINC,      "ENV mtx set_inc") \
  MDS_ERR_ROW( 1004, MDS_RET_SSM_LOGRGN,      "ENV set_logrgn") \
  MDS_ERR_ROW( 1005, MDS_RET_SSM_SETLKR,      "ENV set_lk_max_lockers") \
  MDS_ERR_ROW( 1006, MDS_RET_SSM_SETLKS,      "ENV set_lk_max_locks") \
  MDS_ERR_ROW( 1007, MDS_RET_SSM_SETLKO,      "ENV set_lk_max_objects") \
  MDS_ERR_ROW( 1008, MDS_RET_SSM_SETCHE,      "ENV set_cache") \
  MDS_ERR_ROW( 1009, MDS_RET_SSM_SETLCF,      "ENV log_set_config") \
  MDS_ERR_ROW( 1010, MDS_RET_SSM_SETLMX,      "ENV set_lg_max") \
  MDS_ERR_ROW( 1011, MDS_RET_SSM_SETLBF,      "ENV set_logbuf") \
  MDS_ERR_ROW( 1012, MDS_RET_SSM_ENVOPN,      "ENV open") \
  MDS_ERR_ROW( 1013, MDS_RET_SSM_ENVCLS,      "ENV close") \
  MDS_ERR_ROW( 1014, MDS_RET_SSM_CHKPNT,      "ENV txn_chkpt") \
  MDS_ERR_ROW( 1015, MDS_RET_SSM_ENVREM,      "ENV remove") \
  MDS_ERR_ROW( 1016, MDS_RET_SSM_TXNBEG,      "ENV txn_beg") \
  MDS_ERR_ROW( 1017, MDS_RET_SSM_TXNCMT,      "ENV txn_cmt") \
  MDS_ERR_ROW( 1018, MDS_RET_SSM_TXNABT,      "ENV txn_ABT") \
  MDS_ERR_ROW( 1019, MDS_RET_SSM_MTXACQ,      "ENV mutex_alloc") \
  MDS_ERR_ROW( 1020, MDS_RET_SSM_MTXLCK,      "ENV mutex_lock") \
  MDS_ERR_ROW( 1021, MDS_RET_SSM_MTXFRE,      "ENV mutex_unlock") \
  MDS_ERR_ROW( 1022, MDS_RET_SSM_MTXREL,      "ENV mutex_free") \
  MDS_ERR_ROW( 1023, MDS_RET_SSM_LIDACQ,      "ENV locker_id") \
  MDS_ERR_ROW( 1024, MDS_RET_SSM_LIDREL,      "ENV locker_id_free") \
  MDS_ERR_ROW( 1025, MDS_RET_SSM_LCKGET,      "ENV lock_vec GET") \
  MDS_ERR_ROW( 1026, MDS_RET_SSM_LCKPUT,      "ENV lock_vec PUT") \
  MDS_ERR_ROW( 1050, MDS_RET_SSM_DBFCRE,      "FILE create") \
  MDS_ERR_ROW( 1051, MDS_RET_SSM_DBFFLG,      "FILE set_flags") \
  MDS_ERR_ROW( 1052, MDS_RET_SSM_DBFPGS,      "FILE set_pagesize") \
  MDS_ERR_ROW( 1053, MDS_RET_SSM_DBFOPN,      "FILE open") \
  MDS_ERR_ROW( 1054, MDS_RET_SSM_DBFCLS,      "FILE close") \
  MDS_ERR_ROW( 1055, MDS_RET_SSM_DBFASC,      "FILE associate") \
  MDS_ERR_ROW( 1056, MDS_RET_SSM_DBFSEQCR,    "FILE seq create") \
  MDS_ERR_ROW( 1057, MDS_RET_SSM_DBFSEQSF,    "FILE seq set_flags") \
  MDS_ERR_ROW( 1058, MDS_RET_SSM_DBFSEQSI,    "FILE seq set_init") \
  MDS_ERR_ROW( 1059, MDS_RET_SSM_DBFSEQSR,    "FILE seq set_range") \
  MDS_ERR_ROW( 1060, MDS_RET_SSM_DBFSEQOP,    "FILE seq open") \
  MDS_ERR_ROW( 1062, MDS_RET_SSM_DBFSEQCL,    "FILE seq close") \
  MDS_ERR_ROW( 1063, MDS_RET_SSM_DBFSEQRM,    "FILE seq remove") \
  MDS_ERR_ROW( 1064, MDS_RET_SSM_DBFGET,      "FILE get") \
  MDS_ERR_ROW( 1065, MDS_RET_SSM_DBFPUT,      "FILE put") \
  MDS_ERR_ROW( 1066, MDS_RET_SSM_DBFDEL,      "FILE del") \
  MDS_ERR_ROW( 1067, MDS_RET_SSM_DBFCSRO,     "FILE csr open") \
  MDS_ERR_ROW( 1068, MDS_RET_SSM_DBFCSRG,     "FILE csr get") \
  MDS_ERR_ROW( 1069, MDS_RET_SSM_DBFCSRP,     "FILE csr put") \
  MDS_ERR_ROW( 1070, MDS_RET_SSM_DBFCSRD,     "FILE csr del") \
  MDS_ERR_ROW( 1071, MDS_RET_SSM_DBFCSRC,     "FILE csr close") \
  MDS_ERR_ROW( 9999, MDS_RET_SRV_NSUP,        "Service not supported") \
  /* end */
// clang-format on
